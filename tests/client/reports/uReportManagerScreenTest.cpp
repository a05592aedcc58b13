// The maintenance window and its designer on a virtual X display, saved as
// screenshots/reports/report_manager.png and report_designer.png.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QListWidget>

#include "uReportManagerRig.h"

namespace {

using reportrig::ReportManagerOnServer;

// Opens stored report 1, runs its second statement and takes both pictures. The same run also
// checks that the grid has two rows and that the designer's check lists more than three lines.
TEST_F(ReportManagerOnServer, TheMaintenanceWindowShowsAStatementWithItsRowsAndTheDesignerItsCheck) {
    // Other Qt platforms skip the test, since the pictures are meant to come from an X display.
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "no X display";
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/reports");
    QDir().mkpath(folder);
    ASSERT_TRUE(Open(1, [&] { return m_Man->StatementPage(2) != nullptr; }));
    m_Man->PageControlMain->setCurrentWidget(m_Man->StatementPage(2));
    ASSERT_TRUE(Query({2}));
    const QImage shot = m_Main->grab().toImage();
    ASSERT_TRUE(shot.save(QDir(folder).filePath(QStringLiteral("report_manager.png"))));
    EXPECT_EQ(m_Man->QueryFrame(2)->GridModel->rowCount(), 2);

    // actReportDesignExecute comes back after the designer has closed, so the picture and the
    // click on Cancel must come from a timer started beforehand. grabbed keeps a later tick from
    // doing it twice.
    QTimer grab;
    bool grabbed = false;
    TFrmReportDesigner* designer = m_Man->FrmReportDesigner;
    QObject::connect(&grab, &QTimer::timeout, [&] {
        if (grabbed || !designer->isVisible()) return;
        grabbed = true;
        EXPECT_TRUE(designer->btnPreviewClick());
        EXPECT_TRUE(designer->grab().toImage().save(QDir(folder).filePath(QStringLiteral("report_designer.png"))));
        designer->btnCancel->click();
    });
    grab.start(10);
    m_Man->actReportDesignExecute();
    EXPECT_TRUE(grabbed);
    EXPECT_GT(designer->ListCheck->count(), 3);
}

}  // namespace
