// The device form and its group dialog on a virtual X display: the whole
// screen goes to <build>/screenshots/xvfb/settings_device_form.png.
#include <QDir>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QTableView>
#include <QTest>

#include "uDeviceGroup.h"
#include "uMaintainDevice.h"
#include "uSettingsFormsFixture.h"

namespace {

// Builds a data set in memory from parallel lists: the n-th type belongs to the n-th name, so
// there must be at least as many types as names, and no row may be longer than the names.
std::unique_ptr<TClientDataSet> Table(std::initializer_list<const char*> names, std::initializer_list<TFieldType> types,
                                      std::initializer_list<std::vector<const char*>> rows) {
    auto ds = std::make_unique<TClientDataSet>();
    auto type = types.begin();
    for (const char* name : names) ds->FieldDefs().Add(QString::fromLatin1(name), *type++, 64);
    ds->CreateDataSet();
    for (const auto& row : rows) {
        ds->Append();
        // An empty string is skipped, which leaves the field as Append made it instead of
        // converting "" to the field's type.
        for (size_t c = 0; c < row.size(); ++c)
            if (*row[c]) ds->Fields(static_cast<int>(c))->SetAsString(QString::fromUtf8(row[c]));
        ds->Post();
    }
    // Folds the appended rows into the base data, so that they count as existing records and not
    // as pending inserts.
    ds->MergeChangeLog();
    return ds;
}

class DeviceFormScreen : public kvtest::TSettingsFormsTest {};

TEST_F(DeviceFormScreen, TheFormAndItsDialogOnTheDisplay) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "no X display";
    // No window manager maximises it: the window takes the screen itself.
    m_Main->setGeometry(QGuiApplication::primaryScreen()->geometry());
    auto* form = Open<TFrmMaintainDevice>("TFrmMaintainDevice");
    ASSERT_NE(form, nullptr);
    // The device rows carry only group numbers. The names loaded here are what the form shows for
    // them: 1002 in the second device row reads 产房B in the check below.
    LoadReply(form, 22,
              *Table({"sys_id", "device_group_name"}, {ftInteger, ftString},
                     {{"1000", "默认"}, {"1001", "产房A"}, {"1002", "产房B"}}));
    LoadReply(form, 7,
              *Table({"sys_id", "bed_no", "name", "fhr_num", "stop_minutes", "hospital_bed_no", "group_sysid", "deleted"},
                     {ftInteger, ftInteger, ftString, ftInteger, ftInteger, ftString, ftInteger, ftInteger},
                     {{"1", "1", "床1", "1", "60", "A1", "1001", "0"},
                      {"2", "2", "床2", "2", "60", "A2", "1002", "0"},
                      {"3", "3", "床3", "1", "60", "", "0", "0"}}));
    // Shown without a loop of its own, so the test keeps control. Being declared after the form
    // was opened, it is destroyed at the end of the test while its parent still exists.
    TFrmDeviceGroup dialog(form);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 10000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_Main.get(), 10000));
    QScreen* screen = QGuiApplication::primaryScreen();
    QImage shot;
    // An exposed window need not have its pixels on the screen yet. The grab is repeated until a
    // point just inside the dialog differs from one near the lower left corner of the screen.
    const bool shown = PumpUntil(
        [&] {
            shot = screen->grabWindow(0).toImage();
            const QPoint corner = dialog.mapToGlobal(QPoint(5, 5));
            // The bounds are checked first, since a pixel outside the image has no valid colour.
            return shot.rect().contains(corner) && shot.pixelColor(corner) != shot.pixelColor(1, shot.height() - 2);
        },
        10000);
    // Saving comes before the check of shown, so a wait that ran out still leaves a picture to
    // look at.
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/xvfb");
    QDir().mkpath(folder);
    ASSERT_TRUE(shot.save(QDir(folder).filePath(QStringLiteral("settings_device_form.png"))));
    EXPECT_TRUE(shown) << "the dialog's title bar is not on the screen";
    EXPECT_EQ(form->Model()->Text(1, QStringLiteral("group_sysid")), QStringLiteral("产房B"));
    // Three groups were loaded but the dialog lists two.
    EXPECT_EQ(dialog.lstGroup->count(), 2);
    const QRect dialogOnScreen(dialog.mapToGlobal(QPoint(0, 0)), dialog.size());
    EXPECT_TRUE(screen->geometry().contains(dialogOnScreen));
    EXPECT_TRUE(form->DBGrid6()->isVisible());
}

}  // namespace
