// The labour-analgesia record window as the midwife sees it, on a virtual
// display: the chart with a stretch being chosen, and the whole window with
// its band and page.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <cmath>

#include "uAnalgesiaRig.h"
#include "uChartWidgets.h"
#include "uDrawAnalgesia.h"
#include "uMessageBoxRecorder.h"
#include "uPrintAnalgesiaForm.h"

TEST(AnalgesiaScreen, ChartAndWindowWithBandAndPage) {
    // Mouse tracking and screenshots need a real X window, so other Qt platforms skip the test.
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "no X display";
    TMessageBoxRecorder boxes;
    analgesiatest::InstallShippedTemplates();
    analgesiatest::TAnalgesiaRecord record(9000);
    for (int i = 0; i < 9000; ++i) {
        record.Set(0, i, 40 + static_cast<int>(25 * std::sin(i / 60.0)));
        // Channel 1 has no value for the first 60 of every 900 points, which puts regular gaps
        // into the picture.
        record.Set(1, i, i % 900 < 60 ? 255 : 55 + static_cast<int>(15 * std::sin(i / 35.0)));
        // A slow climb from 10: the last point, 8999, gives 10 + 74 = 84, so the cap is not
        // reached.
        record.Set(2, i, std::min(100, 10 + i / 120));
    }
    TFrmPrintAnalgesiaForm form;
    form.SetBedDocument(&record.doc);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.setGeometry(0, 0, 1600, 1000);
    form.ScrollBar1->setValue(300);
    // Read after the resize; the clicks below are offsets from this margin.
    const int m = form.Chart()->LeftMargin();
    auto up = [&](int x) { QTest::mouseClick(form.ImageCTG, Qt::LeftButton, {}, QPoint(x, 30)); };
    up(m + 10);  // arms the chart
    up(m + 200);
    // The moves leave the stretch unfinished, so the first screenshot shows it while it is being
    // chosen. The click after it closes the stretch and takes the state from 1 to 2.
    for (int x = m + 200; x <= m + 900; x += 50) QTest::mouseMove(form.ImageCTG, QPoint(x, 30));
    ASSERT_EQ(form.SelState(), 1);
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/reports");
    QDir().mkpath(folder);
    ASSERT_TRUE(form.ImageCTG->grab().toImage().save(QDir(folder).filePath(QStringLiteral("analgesia_chart.png"))));
    up(m + 900);
    ASSERT_EQ(form.SelState(), 2);
    // Three columns a minute and 24 columns a page, in whole numbers: 10 minutes give 1 + 30 / 24
    // = 2 pages, and exactly 8 minutes also give 2.
    EXPECT_EQ(form.PageCountShown(), 1 + form.PrintMinutes(form.SelStartPos(), form.SelEndPos()) * 3 / 24);
    ASSERT_TRUE(form.grab().toImage().save(QDir(folder).filePath(QStringLiteral("analgesia_form.png"))));
}
