// The CTG settings form with its colour dialog open on a virtual X display:
// the screen goes to <build>/screenshots/xvfb/settings_ctg_colour.png.
#include <QColorDialog>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include "uFrmCTGConfig.h"
#include "uSettingsFormsFixture.h"

namespace {

class LocalSettingsScreen : public kvtest::TSettingsFormsTest {};

TEST_F(LocalSettingsScreen, TheCtgFormAndItsColourDialogOnTheDisplay) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "no X display";
    m_Main->setGeometry(QGuiApplication::primaryScreen()->geometry());
    auto* form = Open<TFrmCTGConfig>("TFrmCTGConfig");
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_Main.get(), 10000));
    // What the window shows where the dialog will stand.
    const QImage under = m_Main->grab().toImage();
    QTest::mouseClick(form->ColourPanel(QStringLiteral("Panel4")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->dlgColor, 10000));
    QScreen* screen = QGuiApplication::primaryScreen();
    QImage shot;
    const bool shown = PumpUntil(
        [&] {
            shot = screen->grabWindow(0).toImage();
            const QPoint corner = form->dlgColor->mapToGlobal(QPoint(5, 5));
            const QPoint inMain = m_Main->mapFromGlobal(corner);
            return shot.rect().contains(corner) && under.rect().contains(inMain) &&
                   shot.pixelColor(corner) != under.pixelColor(inMain);
        },
        10000);
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/xvfb");
    QDir().mkpath(folder);
    ASSERT_TRUE(shot.save(QDir(folder).filePath(QStringLiteral("settings_ctg_colour.png"))));
    EXPECT_TRUE(shown) << "the colour dialog is not on the screen";
    // The dialog starts at the panel's colour (0x0000FE: red).
    EXPECT_EQ(form->dlgColor->currentColor(), QColor(0xFE, 0, 0));
    form->dlgColor->reject();
}

}  // namespace
