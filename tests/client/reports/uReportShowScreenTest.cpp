// The runner of the user-defined reports on a virtual X display with a
// report shown, saved as screenshots/reports/report_show.png.
#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include "uReportShowRig.h"

namespace {

using reportrig::ReportShowOnServer;

TEST_F(ReportShowOnServer, TheRunnerShowsTheListTheBoxesAndThePreview) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(Run(1, Keep));
    m_Show->ListView1->setCurrentItem(m_Show->ListView1->topLevelItem(0));
    QCoreApplication::processEvents();
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/reports");
    QDir().mkpath(folder);
    const QImage shot = m_Main->grab().toImage();
    ASSERT_TRUE(shot.save(QDir(folder).filePath(QStringLiteral("report_show.png"))));
    // The preview's page is on the window: the white paper of its top margin.
    const QPoint inPreview = m_Show->frxPreview1->widget()->mapTo(m_Main.get(), QPoint(24, 24));
    EXPECT_EQ(shot.pixelColor(inPreview * shot.devicePixelRatio()), QColor(Qt::white))
        << inPreview.x() << "," << inPreview.y() << " of " << shot.width() << "x" << shot.height();
}

}  // namespace
