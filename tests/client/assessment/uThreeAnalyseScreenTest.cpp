// The three-category form as the doctor sees it, on a virtual display: a
// record with accelerations, contractions and a late deceleration, the NST
// page and the FIGO page.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTabWidget>

#include "uClientConfig.h"
#include "uClientTestSupport.h"
#include "uThreeAnalyseRig.h"

namespace {

// Builds one synthetic record of 3600 samples, shows it in the three-category form twice and
// writes a PNG of each page. Shape fills the rig before the form opens, and Save waits for the
// form to show before grabbing it. The first pass presses Button1 and checks that NTOCOtimes no
// longer reads N/A, while the second reaches the FIGO page through the configuration alone.
void Shape(TThreeAnalyseRig& rig) {
    for (int at : {300, 900, 1500, 2100, 2700, 3300}) rig.record.Rise(at, 30, 20, 140, 0);
    for (int at : {600, 1200, 1800, 2400, 3000}) rig.record.Contraction(at, 60, 50);
    rig.record.Drop(1225, 15, 15, 30, 140, 0, 12);
    for (int at : {450, 1000, 1700, 2600}) rig.record.marks[static_cast<size_t>(at)] = 0x10;
    rig.Fill(3600);
}

void Save(TFrmThreeAnalyse& form, const char* name) {
    ASSERT_TRUE(PumpUntil([&] { return form.isVisible(); }, 5000));
    // The predicate never holds, so this just runs the event loop for 300 ms, giving pending
    // layout and painting time to finish before the grab.
    PumpUntil([] { return false; }, 300);
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/assessment");
    QDir().mkpath(folder);
    ASSERT_TRUE(form.grab().toImage().save(QDir(folder).filePath(QString::fromLatin1(name))));
}

}  // namespace

TEST(ThreeAnalyseScreen, NstAndFigoPages) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "no X display";
    {
        TThreeAnalyseRig rig(3600);
        Shape(rig);
        TFrmThreeAnalyse& form = rig.Open([](TClientConfig& c) { c.AnalyseTime = 1; });
        form.Button1Click();
        Save(form, "three_nst.png");
        EXPECT_NE(form.findChild<QWidget*>(QStringLiteral("NTOCOtimes"))->property("text").toString(),
                  QStringLiteral("N/A"));
    }
    {
        // A new rig with the same shape keeps the first form's state out of this page.
        TThreeAnalyseRig rig(3600);
        Shape(rig);
        TFrmThreeAnalyse& form = rig.Open([](TClientConfig& c) {
            c.AnalyseTime = 1;
            c.CSTNo = 1;
            c.ThreeAnalyseType = 1;
        });
        ASSERT_EQ(form.Pages()->currentWidget()->objectName(), QStringLiteral("FIGO"));
        Save(form, "three_figo.png");
    }
}
