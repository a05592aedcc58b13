// The expert analysis as the doctor sees it: the form on a virtual display
// after analysing 40 minutes of a twin record, and its printed page.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include "uAdvancedAnalyseRig.h"
#include "uClientConfig.h"
#include "uClientReports.h"
#include "uClientTestSupport.h"
#include "uDateTime.h"
#include "uPdfSinkPrinter.h"

// Runs only on Qt's xcb platform and is skipped elsewhere. The order matters: rises, contractions
// and marks go into the synthetic record first, Fill copies them into the bed document, and Open
// then analyses that copy.
TEST(AdvancedAnalyseScreen, FormAndPrintedPage) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "no X display";
    TClientConfig::GetInstance()->HospitalName = QStringLiteral("市妇幼保健院 ");
    TAdvancedAnalyseRig rig(3000, 2);
    for (int at : {200, 700, 1300, 1900, 2500}) rig.Record().Rise(at, 30, 25, 140, 0);
    for (int at : {500, 1100, 1700, 2300}) rig.Record().Contraction(at, 80, 50);
    for (int at : {260, 760, 1400, 2000}) rig.Record().marks[static_cast<size_t>(at)] = 0x10;
    rig.Fill(3000);
    rig.SetPatient("birthday", EncodeDateTime(1995, 6, 1));
    // Dates count in days, so this lies 38 x 7 + 3 = 269 days before 5 March 2026: 38 weeks and 3
    // days of gestation on that day.
    rig.SetPatient("last_menses", EncodeDateTime(2026, 3, 5) - 38 * 7 - 3);
    rig.SetDocument("comment", QStringLiteral("胎动后胎心加速明显，建议继续观察。"));
    TFrmAdvancedAnalyse& form = rig.Open();
    ASSERT_TRUE(PumpUntil([&] { return form.isVisible(); }, 5000));
    ASSERT_TRUE(form.LastRun().Valid) << rig.LastBoxText().toStdString();
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/assessment");
    QDir().mkpath(folder);
    ASSERT_TRUE(form.grab().toImage().save(QDir(folder).filePath(QStringLiteral("advanced_analyse.png"))));

    QTemporaryDir pdfs;
    TPdfSinkPrinter printer(pdfs.path(), 600);
    // The report printer is a global setting that points at a local object here, so it is reset
    // right after the print, before that object goes away.
    SetReportPrinter(&printer);
    form.ImagePrintClick();
    SetReportPrinter(nullptr);
    ASSERT_EQ(printer.Jobs().size(), 1u);
    const QString pdf = QDir(folder).filePath(QStringLiteral("advanced_report.pdf"));
    // QFile::copy does not overwrite, so the PDF of an earlier run has to go first.
    QFile::remove(pdf);
    ASSERT_TRUE(QFile::copy(printer.Jobs()[0].File, pdf));
    const QImage page = PdfPageImage(printer.Jobs()[0].File, 120);
    ASSERT_FALSE(page.isNull());
    EXPECT_TRUE(page.save(QDir(folder).filePath(QStringLiteral("advanced_report.png"))));
}
