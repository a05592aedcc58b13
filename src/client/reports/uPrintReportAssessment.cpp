// The cloud record's three-category assessment pages: the analysis of one
// FHR channel, its ticks and the page from ThreeClass.fr3.
#include <QCheckBox>
#include <QDate>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "uAnalyseAlgorithm.h"
#include "uBedAnalyseDocument.h"
#include "uBedDocument.h"
#include "uClientReports.h"
#include "uLog.h"
#include "uPrintDocument.h"
#include "uPrintFrxReport.h"
#include "uPrintReportForm.h"
#include "uReportPages.h"
#include "uReportPrintJob.h"
#include "uThreeClassTicks.h"

namespace {
const char* const kAssessTag = "TFrmPrintReportForm";
}

// Fills the template's tick variables for one channel: blank them, choose the window, analyse it,
// then turn the findings into tick names. It only sets variables, so it has to run before the page
// is drawn or printed.
void TFrmPrintReportForm::SetAssessmentTicks(int channel) {
    if (!m_BedDocument) return;
    // Each page shows its own channel's findings only.
    for (const QString& name : ThreeClassVariables()) m_PrintFrxReport->SetVariable(name, QStringLiteral("   "));
    int start = 0, length = 0;
    // The variables are already blank here, so a record without a usable window gives a page with
    // no ticks instead of those of the previous channel.
    if (!ThreeClassWindow(SampleCount(), m_SelStartPos, start, length)) return;
    const TBedAnalyseDocument analysed = MakeAnalyseDocument(*m_BedDocument);
    if (!m_Algorithm->Analyse(analysed.Document(), channel, start, length)) {
        KV_LOG_WARN(kAssessTag, "no three-category assessment of FHR %d: the analysis refused the window", channel);
        return;
    }
    // The result is read only after Analyse has succeeded; after a refusal it would not describe
    // this window.
    const ansisRESULTNew& result = *m_Algorithm->GetResult();
    TThreeClassFindings f;
    f.Baseline = result.fhrBaseline;
    f.Variability = result.ltvAmplitude;
    f.Early = result.earlyDecelCount;
    f.Variable = result.variableDecelCount;
    f.Late = result.lateDecelCount;
    f.Prolonged = result.prolongedDecelCount;
    // Accelerations come from a series entry chosen by the window's length, unlike the
    // deceleration counts, which are read straight from the result.
    f.Accelerations = m_Algorithm->GetAccSeries()[ThreeClassAccelerationEntry(length)];
    for (const QString& tick : ThreeClassTicks(f)) m_PrintFrxReport->SetVariable(tick, QStringLiteral("√"));
}

// Loads the template, sets the labels and page variables, then paints into m_Preview, which the
// preview widget shows. The tick variables are not touched, so SetAssessmentTicks must have been
// called for the channel.
void TFrmPrintReportForm::DrawAssessmentPage(const QString& templatePath) {
    if (!m_BedDocument) return;
    const int cm = ScreenPixelsPerCm();
    PrintFrxReport& r = *m_PrintFrxReport;
    r.LoadTemplate(templatePath);
    SizePreview();
    LabelPrnTime->setText(QString::number(RangeMinutes(m_SelStartPos, m_SelEndPos)));
    PlaceLabel2();
    // Puts today's date into the variable that SetReportVariables fills with the date of the
    // record.
    r.SetVariable(QStringLiteral("[Happen_Time]"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    LabelPrnPage->setText(QString::number(m_PageCount));
    lblPaper->setText(QStringLiteral("1/%1").arg(m_PageCount));
    r.SetVariable(QStringLiteral("[Page]"), QString::number(m_CurPage));
    r.SetVariable(QStringLiteral("[PageTotal]"), QString::number(m_PageCount));
    TPrintDocument& trace = r.Trace();
    // The selection's two ends may be in either order: with 4800 and 1200 the trace starts at
    // 1200.
    trace.SetStartPos(std::min(m_SelStartPos, m_SelEndPos));
    trace.SetEndPos(CheckBoxSelectOnly->isChecked() ? std::max(m_SelStartPos, m_SelEndPos) : 0);
    r.SetScale(cm, cm);
    try {
        // The painter lives only inside the try block, so painting on the image has ended before
        // the widget is updated, also when drawing throws.
        QPainter painter(&m_Preview);
        r.DrawPage(painter, m_BedDocument);
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kAssessTag, "the assessment page is not drawn: %s", e.what());
    }
    ImagePreview->update();
    LabelPrnText->clear();
}

// Prints the page through a job object. The printer is checked first, so that without one the user
// gets a notice and no template is loaded.
void TFrmPrintReportForm::PrintAssessmentPage(const QString& templatePath) {
    if (!m_BedDocument) return;
    IReportPrinter& printer = ReportPrinter();
    if (!printer.Present()) {
        ShowInfo(GetText(QStringLiteral("CantFoundPrinter"), QStringLiteral("检查是否安装了打印机")));
        return;
    }
    PrintFrxReport& r = *m_PrintFrxReport;
    TReportPageJob job;
    // The template path is captured by value, but the report and the form by reference, so the
    // form must exist whenever the job calls this.
    job.Prepare = [this, &r, templatePath] {
        r.LoadTemplate(templatePath);
        r.Trace().SetStartPos(std::min(m_SelStartPos, m_SelEndPos));
    };
    job.Title = GetText(QStringLiteral("ThreeClass"), QStringLiteral("三级评价"));
    job.Tag = kAssessTag;
    job.Document = m_BedDocument;
    PrintReportPageJob(printer, r, job);
}
