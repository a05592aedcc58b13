/*
 * Runs the chart tests in a temporary program folder and gives them charts whose pixels they can
 * read. main sets the folder, images and log before the first test starts, since the fixture takes
 * its folder from here. A test then changes the fixture's configuration and record, calls Make()
 * and checks the canvas.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "uChartTestSupport.h"
#include "uClientProgramFolder.h"
#include "uColor.h"
#include "uLog.h"

namespace {
// Empty until main has made the temporary folder.
QString g_ChartTestFolder;
}

QString ChartTestFolder() {
    return g_ChartTestFolder;
}

QString SaveMonitoringScreenshot(const QImage& image, const QString& name) {
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/monitoring");
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    image.save(file);
    return file;
}

// Drops the alpha byte, as Pixel() does, so that the two compare equal.
QRgb ChartRgb(int tcolor) {
    return ColorFromTColor(tcolor).rgb() & 0xFFFFFF;
}

TChartFixture::TChartFixture(int width, int height) {
    config =
        std::make_unique<TClientConfig>(QDir(ChartTestFolder()).filePath(QStringLiteral("NoSuchConfig.ini")));
    // The extra 110 rows hold the wave box, which ends at height + 100.
    parent.resize(width + 20, height + 110);
    image = new TChartImage(&parent);
    image->setGeometry(10, 10, width, height);
    wave = new TWaveBox(&parent);
    wave->setGeometry(10, height + 20, 400, 80);
    record.SetStartTime(EncodeDateTime(2026, 3, 5, 8, 30));
}

TDrawDocument2& TChartFixture::Make() {
    draw = std::make_unique<TDrawDocument2>(ChartSettingsSource(*config), nullptr,
                                            QStringLiteral("TFrmAnalyse"), wave, image, &record);
    return *draw;
}

// Rows outside the canvas are cut off, but x must lie inside it.
bool TChartFixture::ColumnHas(int x, int y1, int y2, QRgb rgb) {
    for (int y = std::max(0, y1); y <= y2 && y < Canvas().height(); ++y)
        if (Pixel(x, y) == rgb) return true;
    return false;
}

// Truncates to a whole row: with a top of 240, a scale of 2 and a margin of 1, 150 gives 181.
int TChartFixture::FhrY(double value) const {
    return static_cast<int>((draw->GetFhrTop() - value) * draw->GetScaleY() + draw->GetTopMargin());
}

int main(int argc, char** argv) {
    // A platform set from outside is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) return 3;
    g_ChartTestFolder = folder.path();
    SetClientProgramFolder(folder.path());
    QDir().mkpath(folder.filePath(QStringLiteral("Images")));
    const QDir images(QStringLiteral(KV_SOURCE_DIR "/resources/Images"));
    for (const QString& name : images.entryList(QDir::Files))
        QFile::copy(images.filePath(name), folder.filePath(QStringLiteral("Images/")) + name);
    TLogOptions options;
    options.baseFolder = folder.path().toStdString();
    options.appTitle = "chart_test";
    TLog::Configure(options);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
