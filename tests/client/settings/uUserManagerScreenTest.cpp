// The user administration form and its user dialog on a virtual X display:
// the whole screen goes to <build>/screenshots/xvfb/user_manager_form.png.
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include "uSettingsFormsFixture.h"
#include "uUserEditForm.h"
#include "uUserManager.h"
#include "uDataSetTableModel.h"
#include <QLineEdit>

namespace {

// Builds a table as a server reply would carry it: sys_id is an integer, the other fields are
// strings. Values are matched to fields by position, so a row needs one for each field.
std::unique_ptr<TClientDataSet> Table(const std::vector<QString>& fields, const std::vector<std::vector<QString>>& rows) {
    auto ds = std::make_unique<TClientDataSet>();
    for (const QString& f : fields) ds->FieldDefs().Add(f, f == QLatin1String("sys_id") ? ftInteger : ftString, 64);
    ds->CreateDataSet();
    for (const auto& row : rows) {
        ds->Append();
        for (size_t i = 0; i < fields.size(); ++i) ds->FieldByName(fields[i])->SetAsString(row[i]);
        ds->Post();
    }
    // Merging the change log makes the appended rows count as loaded data, not as inserts waiting
    // to be saved.
    ds->MergeChangeLog();
    return ds;
}

class UserManagerScreen : public kvtest::TSettingsFormsTest {};

TEST_F(UserManagerScreen, TheUsersPageAndTheDialogOnTheDisplay) {
    // The test grabs the real screen, which only the xcb platform offers here, so other platforms
    // skip it.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "no X display";
    m_Main->setGeometry(QGuiApplication::primaryScreen()->geometry());
    auto* form = Open<TFrmUserManager>("TFrmUserManager");
    ASSERT_NE(form, nullptr);
    LoadReply(form, 2, *Table({"sys_id", "name", "comment"}, {{"1", "系统管理员", ""}, {"2", "护士", ""}}));
    LoadReply(form, 1,
              *Table({"sys_id", "user_name", "emp_code", "emp_name", "role_id", "create_date", "last_time", "deleted"},
                     {{"1", "admin", "0001", "管理员", "1", "2024-01-01 08:00:00", "2024-05-01 09:30:00", "0"},
                      {"2", "nurse", "0002", "护士甲", "2", "2024-02-01 08:00:00", "", "0"}}));
    form->RzPageControl1->setCurrentWidget(form->TabSheet3);
    // The dialog is built directly and not through the form's action, so the mode is set by hand
    // before its constructor runs.
    form->m_EditMode = 2;
    TFrmUserEdit dialog(form);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 10000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_Main.get(), 10000));
    QScreen* screen = QGuiApplication::primaryScreen();
    QImage shot;
    // An exposed window need not be painted yet. The grab is repeated until the pixel 5,5 inside
    // the dialog differs from one near the screen's lower left corner; contains() keeps pixelColor
    // within the picture.
    const bool shown = PumpUntil(
        [&] {
            shot = screen->grabWindow(0).toImage();
            const QPoint corner = dialog.mapToGlobal(QPoint(5, 5));
            return shot.rect().contains(corner) && shot.pixelColor(corner) != shot.pixelColor(1, shot.height() - 2);
        },
        10000);
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/xvfb");
    QDir().mkpath(folder);
    // Saved before the result is checked, so a failed run leaves its picture too.
    ASSERT_TRUE(shot.save(QDir(folder).filePath(QStringLiteral("user_manager_form.png"))));
    EXPECT_TRUE(shown) << "the dialog's header is not on the screen";
    // Row 1 is nurse with role_id 2, and the model shows the name that table 2 holds for sys_id 2.
    EXPECT_EQ(form->UserModel->Text(1, QStringLiteral("role_id")), QStringLiteral("护士"));
    EXPECT_EQ(dialog.Edit2->text(), TFrmUserEdit::PasswordPlaceholder());
}

}  // namespace
