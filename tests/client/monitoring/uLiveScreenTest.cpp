// The ward's screen as the midwife sees it: the real server, one scripted
// network controller recording beds 1 to 3 and the client's main window
// maximised on a virtual X display. Once every bed has its tile and a live
// window with its trace drawn, the whole X screen is saved as
// <build>/screenshots/xvfb/live_screen.png and checked where each tile and
// window stands on it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <memory>

#include "KVImagePanel.h"
#include "uBedDocument.h"
#include "uBedPanel.h"
#include "uChartWidgets.h"
#include "uClientConfig.h"
#include "uClientOnServer.h"
#include "uColor.h"
#include "uFrmLoginDialog.h"
#include "uFrmOffLineAlarm.h"
#include "uFrmSettingServerIpAndPort.h"
#include "uMessageBoxService.h"
#include "uMonitorForm.h"
#include "uMonitorPlacement.h"
#include "uMonitoringForms.h"
#include "uLiveScreenRig.h"
#include "uShownTexts.h"

namespace {

constexpr int kFirstBed = 1;
constexpr int kBeds = 3;

}  // namespace

using kvtest::PixelsOf;
using kvtest::ScreenRect;
using kvtest::Shown;

class LiveScreen : public TLiveScreenRig {
protected:
    std::string Diagnosis() const { return TLiveScreenRig::Diagnosis(kFirstBed, kBeds); }
};

TEST_F(LiveScreen, TheWardSeesTilesAndLiveWindowsOfTheRecordingBeds) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "no X display: Qt runs on " << QGuiApplication::platformName().toStdString();
    RegisterMonitoringForms();
    StartWard("livescreen", kFirstBed, kBeds);
    ASSERT_TRUE(m_Monitor->Connected());
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (int bed = kFirstBed; bed < kFirstBed + kBeds; ++bed)
                if (!BedShown(bed)) return false;
            return true;
        },
        120000))
        << Diagnosis();

    // The X server's own picture: every window's trace has reached it.
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->geometry(), QRect(0, 0, 1920, 1080));
    QImage shot;
    const bool traced = PumpUntil(
        [&] {
            shot = screen->grabWindow(0).toImage();
            for (int bed = kFirstBed; bed < kFirstBed + kBeds; ++bed)
                if (PixelsOf(shot, FhrLine(), ScreenRect(Window(bed)->Chart->ImageCTG)) < 20) return false;
            return true;
        },
        20000);
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/xvfb");
    QDir().mkpath(folder);
    ASSERT_TRUE(shot.save(QDir(folder).filePath(QStringLiteral("live_screen.png"))));
    ASSERT_TRUE(traced) << "the traces drawn in the windows are not on the screen";

    // The main window fills the screen; the picture is no single colour.
    EXPECT_EQ(ScreenRect(m_Main.get()), screen->geometry());
    EXPECT_TRUE(kvtest::ControlsShowingTheirNames(*m_Main).isEmpty())
        << kvtest::ControlsShowingTheirNames(*m_Main).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(kvtest::XWindowTitle(*m_Main), "中央胎儿监护系统");
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4) colours.insert(shot.pixel(x, y) & 0xFFFFFF);
    EXPECT_GT(colours.size(), 16);
    // Each bed: its tile, its chart and its bed number uncut on the screen, the
    // tiles and windows side by side.
    for (int bed = kFirstBed; bed < kFirstBed + kBeds; ++bed) {
        SCOPED_TRACE("bed " + std::to_string(bed));
        TBedPanel* tile = Tile(bed);
        TfrmMonitorForm* window = Window(bed);
        ASSERT_FALSE(tile->size().isEmpty());
        EXPECT_EQ(Shown(tile), ScreenRect(tile));
        EXPECT_EQ(Shown(tile->labelBedNo), ScreenRect(tile->labelBedNo));
        EXPECT_EQ(tile->labelBedNo->text(), QString::number(bed));
        const QRect chart = Shown(window->Chart->ImageCTG);
        EXPECT_EQ(chart.height(), window->Chart->ImageCTG->height());
        EXPECT_EQ(chart.width(), window->Chart->ImageCTG->width());
        EXPECT_GT(chart.width(), 300);
        EXPECT_GT(chart.height(), 200);
        EXPECT_EQ(Shown(window->Header->DBTextBedNo), ScreenRect(window->Header->DBTextBedNo));
        EXPECT_EQ(window->Header->DBTextBedNo->text(), QString::number(bed));
        for (int other = bed + 1; other < kFirstBed + kBeds; ++other) {
            EXPECT_FALSE(ScreenRect(tile).intersects(ScreenRect(Tile(other)))) << "tile of bed " << other;
            EXPECT_FALSE(ScreenRect(window).intersects(ScreenRect(Window(other)))) << "window of bed " << other;
        }
    }
}

// What the display shows of the client's own windows: the captions alone as
// titles, and Qt's box buttons in Chinese.
TEST_F(LiveScreen, TitlesAreTheCaptionsAloneAndBoxesSpeakChinese) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "no X display: Qt runs on " << QGuiApplication::platformName().toStdString();
    StartServer("livetitles", "");
    StartClient("");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_Main.get()));
    EXPECT_EQ(kvtest::XWindowTitle(*m_Main), "中央胎儿监护系统");
    {
        TFrmSettingServerIpAndPort settings(m_Main.get(), m_Main->m_SocketClient);
        TFrmLoginDialog login(m_Main.get(), &settings);
        login.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&login));
        EXPECT_EQ(kvtest::XWindowTitle(login), "登陆");
        EXPECT_TRUE(kvtest::ControlsShowingTheirNames(login).isEmpty())
            << kvtest::ControlsShowingTheirNames(login).join(QLatin1Char(' ')).toStdString();
    }
    {
        // Frameless: the task bar shows its title.
        TFrmOffLineAlarm offline(m_Main.get());
        offline.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&offline));
        EXPECT_EQ(kvtest::XWindowTitle(offline), "提示");
    }

    // A box of the program's own service, on the display, read and answered.
    TMessageBoxService standard;
    SetMessageBoxService(&standard);
    QStringList buttons;
    std::string title;
    QTimer::singleShot(200, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        title = kvtest::XWindowTitle(*box);
        for (auto which : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel, QMessageBox::Ok})
            if (QAbstractButton* button = box->button(which))
                buttons << button->text().remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
        box->done(QMessageBox::Cancel);
    });
    const auto answer =
        ShowMessageBox(m_Main.get(), QStringLiteral("提示"), QStringLiteral("?"), QMessageBox::Question,
                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::Ok);
    SetMessageBoxService(&m_Boxes);
    EXPECT_EQ(answer, QMessageBox::Cancel);
    EXPECT_EQ(title, "提示");
    EXPECT_EQ(buttons.join(QLatin1Char(' ')).toStdString(), "是 否 取消 确定");
}
