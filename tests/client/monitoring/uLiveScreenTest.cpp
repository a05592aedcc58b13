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
#include "uRecordingRig.h"
#include "uShownTexts.h"

namespace {

constexpr int kFirstBed = 1;
constexpr int kBeds = 3;

// Pixels of the colour inside the area of the image.
int PixelsOf(const QImage& image, QRgb rgb, const QRect& area) {
    int n = 0;
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == rgb;
    return n;
}

QRect ScreenRect(const QWidget* widget) {
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// The part of the widget its parents and the screen leave showing.
QRect Shown(const QWidget* widget) {
    if (!widget->isVisible()) return {};
    QRect shown = ScreenRect(widget) & QGuiApplication::primaryScreen()->geometry();
    for (const QWidget* p = widget->parentWidget(); p; p = p->parentWidget()) shown &= ScreenRect(p);
    return shown;
}

}  // namespace

class LiveScreen : public TClientOnServer {
protected:
    void TearDown() override {
        if (m_Monitor) m_Monitor->Stop();
        StopAll();
    }
    TBedPanel* Tile(int bed) const { return qobject_cast<TBedPanel*>(m_Main->Placement()->TileView(bed)); }
    TfrmMonitorForm* Window(int bed) const {
        for (TfrmMonitorForm* w : m_Main->findChildren<TfrmMonitorForm*>())
            if (w->Document() && w->Document()->BedNo() == bed) return w;
        return nullptr;
    }
    QRgb FhrLine() const { return ColorFromTColor(TClientConfig::GetInstance()->ColorFhrLine1).rgb() & 0xFFFFFF; }
    // The bed's tile laid out and its window recording with some 25 s of trace drawn.
    bool BedShown(int bed) const {
        TBedPanel* tile = Tile(bed);
        TfrmMonitorForm* window = Window(bed);
        return tile && !tile->Timer1->isActive() && tile->isVisible() && window && window->isVisible() &&
               window->Document()->IsRecording() && window->Document()->DocWritePos() >= 30 &&
               PixelsOf(window->Chart->ImageCTG->Canvas(), FhrLine(), window->Chart->ImageCTG->rect()) > 0;
    }
    std::string Diagnosis() const {
        std::string text;
        for (int bed = kFirstBed; bed < kFirstBed + kBeds; ++bed) {
            TBedDocument* doc = m_Main->Dispatcher()->BedDocument(bed);
            text += "bed " + std::to_string(bed) + ": tile " + std::to_string(Tile(bed) != nullptr) +
                    " window " + std::to_string(Window(bed) != nullptr) + " recording " +
                    std::to_string(doc && doc->IsRecording()) + " points " +
                    std::to_string(doc ? doc->DocWritePos() : -1) + "\n";
        }
        return text + ClientLogText().right(3000).toStdString();
    }

    kvsrv::TScriptedBeds m_Beds{kFirstBed, kBeds, 21};
    std::unique_ptr<kvsrv::TMonitorPlayer> m_Monitor;
};

TEST_F(LiveScreen, TheWardSeesTilesAndLiveWindowsOfTheRecordingBeds) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "no X display: Qt runs on " << QGuiApplication::platformName().toStdString();
    RegisterMonitoringForms();
    StartServer("livescreen",
                "INSERT INTO dic_device_group (sys_id, device_group_name, use_status) VALUES (1001, '产一区', 1);"
                "INSERT INTO sys_device (sys_id, bed_no, name, fhr_num, group_sysid) VALUES "
                "(101, '1', 'B1', '1', 1001), (102, '2', 'B2', '1', 1001), (103, '3', 'B3', '1', 1001);"
                "INSERT INTO sys_role_device (role_sysid, device_sysid) VALUES (1, 101), (1, 102), (1, 103);");
    StartClient("");
    m_Main->showMaximized();
    m_Monitor = std::make_unique<kvsrv::TMonitorPlayer>(m_Beds, m_Server->Settings().MachinePort, 1000);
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
        // The windows of the left column stand 4 pixels left of their page,
        // which cuts that much of their edge.
        const QRect chart = Shown(window->Chart->ImageCTG);
        EXPECT_EQ(chart.height(), window->Chart->ImageCTG->height());
        EXPECT_GE(chart.width(), window->Chart->ImageCTG->width() - 4);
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
