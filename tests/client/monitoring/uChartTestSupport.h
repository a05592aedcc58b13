#pragma once
// Charts on hand-filled records, drawn offscreen.
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <memory>

#include "uChartRecord.h"
#include "uChartWidgets.h"
#include "uClientChartSettings.h"
#include "uClientConfig.h"
#include "uDrawDocument.h"

// The test run's program folder (Images/, LanguageData.xml, ClientConfig.ini).
QString ChartTestFolder();
// Saves the image as <build>/screenshots/monitoring/<name>.png.
QString SaveMonitoringScreenshot(const QImage& image, const QString& name);
// A colour's pixel as an image holds it.
QRgb ChartRgb(int tcolor);

// A chart of its own: configuration with every default (no ini file), a
// record, the chart image on a parent widget, and a wave box.
struct TChartFixture {
    explicit TChartFixture(int width = 1000, int height = 600);
    // Makes the renderer now (after the configuration and record are set up).
    TDrawDocument2& Make();
    QImage& Canvas() { return image->Canvas(); }
    QRgb Pixel(int x, int y) { return Canvas().pixel(x, y) & 0xFFFFFF; }
    // Whether column x holds the colour anywhere in [y1, y2].
    bool ColumnHas(int x, int y1, int y2, QRgb rgb);
    // y of an FHR value without offset, as the chart computes it.
    int FhrY(double value) const;

    std::unique_ptr<TClientConfig> config;
    TChartRecord record;
    QWidget parent;
    TChartImage* image = nullptr;
    TWaveBox* wave = nullptr;
    std::unique_ptr<TDrawDocument2> draw;
};
