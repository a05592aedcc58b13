// The scoring form as the doctor sees it, on a virtual display: a twin
// record, Krebs, the analysis marks on the chart.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QRadioButton>
#include <QScrollBar>

#include "uBaseAnalyseFormRig.h"
#include "uClientTestSupport.h"

using namespace BaseAnalyse;

TEST(BaseAnalyseScreen, TwinsKrebsAndMarks) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "no X display";
    TBaseAnalyseRig rig(4000, 2);
    // Accelerations and a late deceleration after a contraction on the first twin.
    for (int at : {300, 800, 1500, 2100, 2700}) rig.record.Rise(at, 30, 20, 140, 0);
    for (int at : {600, 1200, 1800, 2400}) rig.record.Contraction(at, 60, 50);
    rig.record.Drop(1225, 15, 15, 30, 140, 0, 12);
    for (int at : {450, 1000, 1700, 2600}) rig.record.marks[static_cast<size_t>(at)] = 0x10;
    rig.Fill(rig.record, 4000);
    TFrmBaseAnalyse& form = rig.Open();
    form.findChild<QRadioButton*>(QStringLiteral("RadioButton9"))->click();
    form.ChartScrollBar()->setValue(0);
    ASSERT_TRUE(PumpUntil([&] { return form.isVisible(); }, 5000));
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/assessment");
    QDir().mkpath(folder);
    const QImage shot = form.grab().toImage();
    ASSERT_TRUE(shot.save(QDir(folder).filePath(QStringLiteral("base_analyse.png"))));
    EXPECT_GT(form.Inputs().AccCount, 0);
}
