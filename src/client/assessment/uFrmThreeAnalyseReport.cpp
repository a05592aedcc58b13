// The three-category form's report: the page plan, the templates, the
// variables, the preview of the first page (the preview pages on by itself)
// and the print, each page a print job of its own.
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <exception>
#include <stdexcept>

#include "uAssessmentHelpers.h"
#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFormRegistry.h"
#include "uClientProgramFolder.h"
#include "uClientReports.h"
#include "uDateTime.h"
#include "uDrawDocument.h"
#include "uFontTable.h"
#include "uFrmThreeAnalyse.h"
#include "uLog.h"
#include "uPrintDocument.h"
#include "uRecordDates.h"
#include "uThreeAnalyseReportPlan.h"

using namespace ThreeAnalyse;
using Assessment::PixelsPerCm;
using Assessment::ScreenDpiX;
using Assessment::ScreenDpiY;

namespace {

// Used only in the message shown when there is no renderer.
const char* const kRendererName = "PrintFrxReport";

QString TemplatePath(const QString& name) {
    return QDir(ClientProgramFolder()).filePath(QStringLiteral("fr3/") + name);
}

}  // namespace

// What the report reads of the form, worked out once per command.
class TThreeAnalyseReport {
public:
    // Keeps only a reference and caches nothing: each call reads the controls again, so two calls
    // can differ if a button changes between them.
    explicit TThreeAnalyseReport(TFrmThreeAnalyse& form) : f(form) {}

    // The position of the first checked button becomes the choice, so the third button gives the
    // value 2. With none checked the result is lcNone.
    TLengthChoice Length() const {
        for (int i = 0; i < 4; ++i)
            if (f.m_LengthButtons[static_cast<size_t>(i)]->isChecked()) return static_cast<TLengthChoice>(i);
        return lcNone;
    }
    // Returns 1 to 3, or 0 when no speed button is checked, which PaperSpeed relies on.
    int CheckedSpeed() const {
        for (int i = 0; i < 3; ++i)
            if (f.m_SpeedButtons[static_cast<size_t>(i)]->isChecked()) return i + 1;
        return 0;
    }
    // The report's paper speed; one outside 1-3 (the chart's setting) takes the checked button's.
    int PaperSpeed() const {
        // A stored 2 is used as it is. A stored 0 with the third button checked gives 3, and with
        // no button checked the last fallback gives 1, so the plan always receives a speed from 1
        // to 3.
        const int p = f.m_ReportPaperSpeed;
        if (p >= 1 && p <= 3) return p;
        const int checked = CheckedSpeed();
        return checked ? checked : 1;
    }
    // Both the setting and the tab in front count: with CSTNo at 1, the same assessment is planned
    // and printed with other templates once the user leaves the FIGO tab.
    bool FigoMode() const {
        return f.m_ClientConfig && f.m_ClientConfig->CSTNo == 1 && f.RzPageControl1->currentWidget() == f.FIGO;
    }
    // Without a configuration the language number is 1.
    int FigoLanguage() const { return f.m_ClientConfig ? f.m_ClientConfig->FIGOLanguage : 1; }
    // True for the second speed button together with the manual length, a combination that selects
    // its own first-page template.
    bool TwoCmManual() const { return f.m_SpeedButtons[1]->isChecked() && f.m_LengthButtons[3]->isChecked(); }
    // Works from the current window and buttons. The length is passed in samples, and callers must
    // check Valid before using any other field.
    TReportPlan Plan() const {
        return PlanReport(Length(), f.m_EndPos - f.m_StartPos, PaperSpeed(), FigoMode());
    }
    QString FirstTemplate() const {
        return TemplatePath(FirstPageTemplate(f.RadioButton4->isChecked(), FigoMode(), FigoLanguage(), TwoCmManual()));
    }
    // Continuation pages take the manual case from the plan, not from the length button as the
    // first page does, so the template follows what was actually planned.
    QString LineTemplate(const TReportPlan& plan) const {
        return TemplatePath(ContinuationTemplate(FigoMode(), FigoLanguage(), plan.Manual && f.m_SpeedButtons[1]->isChecked()));
    }

private:
    TFrmThreeAnalyse& f;
};

// Callers put this last in their condition, so a form without a document returns silently and the
// message appears only when the renderer is the one thing lacking.
bool TFrmThreeAnalyse::ReportAvailable() {
    if (m_Report) return true;
    Assessment::ShowNotAvailable(*this, kRendererName);
    return false;
}

std::unique_ptr<IPrintPreview> TFrmThreeAnalyse::MakePreview() {
    return MakePrintPreview(*this);
}

// Copies the displayed texts into the renderer's variables without recalculating the assessment,
// so corrections typed by the doctor are printed. Runs once for every page, after the template is
// loaded and before [Index] and [Total] are set.
void TFrmThreeAnalyse::FillReportVariables() {
    if (!m_Report || !m_BedDocument) return;
    IReportPageRenderer& r = *m_Report;
    const TThreeAnalyseReport report(*this);
    TClientDataSet* patient = m_BedDocument->CdsPatient();
    TClientDataSet* document = m_BedDocument->CdsDocument();
    // Zero stands for no date here; the FIGO date fields further down test for it and stay empty.
    const double happen = RecordDateOf(document, "happen_time");
    const bool figo = report.FigoMode();
    auto set = [&r](const char* name, const QString& text) { r.SetVariable(QString::fromUtf8(name), text); };
    const QString tick = GetText(QStringLiteral("TrueOrFalse"), QStringLiteral("√"));
    // Any nonzero setting leaves the criterion boxes blank whatever is checked. The second flag
    // does the same for the result boxes and also for the result text.
    const bool hideCriteria = m_ClientConfig && m_ClientConfig->ThreeReportStander != 0;
    const bool hideResult = m_ClientConfig && m_ClientConfig->ThreeReportResult != 0;

    // NST, CST and FIGO fill different sets of names. Without clearing, values from an earlier
    // report of another kind would still be set.
    r.ClearVariables();
    set("[Age]", ReportAgeText(RecordDateOf(patient, "birthday"), happen));
    set("[Yz]", GestationText(RecordDateOf(patient, "last_menses"), happen));
    set("[HappenTime]", QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    set("[Fhr]", m_BedDocument->FhrCount() < 2 ? QString()
                                                : GetText(QStringLiteral("No"), QStringLiteral("(第")) +
                                                      QString::number(m_FhrNo) +
                                                      GetText(QStringLiteral("Fetal"), QStringLiteral("胎)")));
    set("[HospitalName]", m_ClientConfig ? m_ClientConfig->HospitalName : QString());
    set("[Deal]", Memo1->toPlainText());
    const QString compress = GetText(QStringLiteral("Compress"), QStringLiteral("压缩比例:"));
    QString speed;
    // The speed text follows the length buttons first: the first and third mean 2cm/min, the
    // second 1cm/min, each with a fixed compression ratio that the FIGO report omits. Any other
    // length prints the checked speed button without a ratio, and 3cm/min if neither of the first
    // two is checked.
    if (m_LengthButtons[0]->isChecked() || m_LengthButtons[2]->isChecked())
        speed = figo ? QStringLiteral("2cm/min") : QStringLiteral("2cm/min  ") + compress + QStringLiteral("67.5%");
    else if (m_LengthButtons[1]->isChecked())
        speed = figo ? QStringLiteral("1cm/min") : QStringLiteral("1cm/min  ") + compress + QStringLiteral("90%");
    else
        speed = m_SpeedButtons[0]->isChecked()   ? QStringLiteral("1cm/min")
                : m_SpeedButtons[1]->isChecked() ? QStringLiteral("2cm/min")
                                                 : QStringLiteral("3cm/min");
    set("[PaperSpeed]", speed);

    // NST and CST share the names of the common fields and differ only in the prefixes of their
    // numbered boxes, so one routine serves both.
    auto setPage = [&](TPage page, const char* criterionPrefix, const char* resultPrefix) {
        const TPageEdits& e = m_Edits[page];
        set("[BeginTime]", m_StartTimeLabels[page]->text());
        set("[TimeLen]", m_LengthLabels[page]->text());
        set("[Times]", e.Times->text());
        set("[Strong]", e.Strong->text());
        set("[Next]", e.Next->text());
        set("[Interval]", e.Time->text());
        set("[Shorttv]", e.Shorttv->text());
        set("[Type]", page == pNst ? RadioButton4->text() : RadioButton5->text());
        set("[Standard]", m_StandardLabels[page]->text());
        // Two blanks remain when no result is checked or results are hidden, so [Result] is always
        // set.
        QString result = QStringLiteral("  ");
        for (int i = 0; i < 3; ++i) {
            QRadioButton* b = m_ResultButtons[page][static_cast<size_t>(i)];
            // Unchecked boxes are written too, as blanks. With prefix T the first button sets [T1]
            // and the third [T3].
            r.SetVariable(QStringLiteral("[%1%2]").arg(QLatin1String(resultPrefix)).arg(i + 1),
                          b->isChecked() && !hideResult ? tick : QStringLiteral("  "));
            if (b->isChecked() && !hideResult) result = b->text();
        }
        set("[Result]", result);
        // The count runs on through all groups of the page and does not restart. If the first
        // group has 3 buttons and the next 4, they fill [N1] to [N3] and [N4] to [N7].
        int number = 0;
        for (int g = 0; g < kGroupCount; ++g) {
            // Skips groups of other pages before counting, so they leave no gaps in the numbering.
            if (Group(static_cast<TGroup>(g)).Page != page) continue;
            for (QRadioButton* b : m_ChoiceButtons[static_cast<size_t>(g)])
                r.SetVariable(QStringLiteral("[%1%2]").arg(QLatin1String(criterionPrefix)).arg(++number),
                              b->isChecked() && !hideCriteria ? tick : QStringLiteral("  "));
        }
    };
    if (RadioButton4->isChecked()) {
        setPage(pNst, "N", "T");
    } else if (RadioButton5->isChecked()) {
        // The common CST fields are filled even for a FIGO report. The FIGO fields come on top
        // whenever CSTNo is 1, without regard to the tab in front; the chosen template decides
        // which are seen.
        setPage(pCst, "R", "C");
        if (m_ClientConfig && m_ClientConfig->CSTNo == 1) {
            const QDateTime start = DateTimeToQDateTime(happen);
            // The default locale, so the date and time layout follows the application's regional
            // setting, unlike the fixed yyyy-MM-dd used above.
            const QLocale locale;
            set("[Happen_Time]", happen == 0 ? QString() : locale.toString(start.date(), QLocale::ShortFormat));
            set("[EST]", happen == 0 ? QString()
                                     : locale.toString(start.date(), QLocale::ShortFormat) + QStringLiteral(" ") +
                                           locale.toString(start.time(), QLocale::LongFormat));
            set("[TET]", QString::number(static_cast<int>(SampleCount() * 0.8 / 60)) + QStringLiteral("min"));
            set("[AST]", m_StartTimeLabels[pFigo]->text());
            set("[TAT]", m_LengthLabels[pFigo]->text());
            set("[UC]", m_Edits[pFigo].Times->text());
            set("[UCI]", IntervalText(m_Edits[pFigo].Next->text(), m_Stats.AvgInterval, m_Stats.MinInterval,
                                      m_Stats.MaxInterval));
            set("[UCD]", DurationText(m_Edits[pFigo].Time->text(), m_Stats.MinDuration, m_Stats.MaxDuration));
            set("[BL]", FBL->text());
            set("[VAR]", FVar->text());
            set("[ACC1]", m_Over32Weeks ? QStringLiteral("N/A") : FAcc->text());
            set("[ACC2]", m_Over32Weeks ? FAcc->text() : QStringLiteral("N/A"));
            set("[ED]", FED->text());
            set("[LD]", FLD->text());
            set("[VD]", FVD->text());
            set("[PD]", FPD->text());
            set("[STV]", m_Edits[pFigo].Shorttv->text());
            set("[TD]", FTD->text());
        }
    }
}

// Checks the window, plans the pages, draws page one onto the preview's canvas and then hands over
// what the preview needs to draw the others.
void TFrmThreeAnalyse::ImagePreviewClick() {
    if (!m_BedDocument || !m_DrawDocument || !ReportAvailable()) return;
    // Asks the drawing whether an end is shown, because m_EndPos holds a number even before the
    // user has chosen one.
    if (!m_DrawDocument->GetShowAnalyseEnd()) {
        TimedBox(QStringLiteral("PleaseChoose"), QStringLiteral("请选择结束时间"));
        return;
    }
    const TThreeAnalyseReport report(*this);
    const TReportPlan plan = report.Plan();
    if (!plan.Valid) {
        TimedBox(QStringLiteral("ChosseTime"), QStringLiteral("请选择分析区间"));
        return;
    }
    // Assigning the new preview destroys the one from an earlier click.
    m_PrintView = MakePreview();
    if (!m_PrintView) return;
    IPrintPreview& preview = *m_PrintView;
    // Capturing this is sound because the form owns the preview.
    preview.OnPrint = [this] { ImagePrintClick(); };
    // The preview is drawn at screen scale: at 96 dpi one centimetre is about 38 pixels.
    m_PixelsPerCmX = PixelsPerCm(ScreenDpiX());
    m_PixelsPerCmY = PixelsPerCm(ScreenDpiY());
    // Loading comes first because the paper size read below belongs to the loaded template.
    m_Report->LoadTemplate(report.FirstTemplate());
    FillReportVariables();
    m_Report->SetVariable(QStringLiteral("[Index]"), QStringLiteral("1"));
    // The first page is not a continuation, hence the plus one: two continuations give a total of
    // 3.
    m_Report->SetVariable(QStringLiteral("[Total]"), QString::number(plan.Continuations + 1));
    TPrintDocument& trace = m_Report->Trace();
    trace.SetStartPos(m_StartPos);
    // 0 and -1 take away the range that a continuation page sets; page one is placed by its start
    // position alone.
    trace.SetRangeStart(0);
    trace.SetRangeEnd(-1);
    m_Report->SetScale(m_PixelsPerCmX, m_PixelsPerCmY);
    // Taken from the template and cut to whole millimetres, so 209.9 becomes 209.
    const QSizeF paper = m_Report->PaperSizeMm();
    preview.SetPaperSize(static_cast<int>(paper.width()), static_cast<int>(paper.height()));
    trace.SelectFhr(m_FhrNo);
    // The scale comes from the plan, since a window fitted to the page need not use the chosen
    // paper speed.
    trace.SetPaperSpeed(plan.Scale);
    // The logo belongs to the reports outside the CSTNo 1 setting and is set only when a path is
    // configured.
    if (m_ClientConfig && m_ClientConfig->CSTNo != 1 && !m_ClientConfig->ReportLogoPath.isEmpty())
        m_Report->SetLogo(m_ClientConfig->ReportLogoPath, m_ClientConfig->LogoSize, m_ClientConfig->LogoPosVer,
                          m_ClientConfig->LogoPosHor);
    // Without a canvas the drawing is skipped, and a drawing error is only logged. In both cases
    // the preview still opens.
    if (QPainter* canvas = preview.GetReportCanvas()) {
        try {
            m_Report->DrawPage(*canvas, m_BedDocument);
        } catch (const std::exception& e) {
            KV_LOG_ERROR("TFrmThreeAnalyse", "ThreeAnalyse Preview Error: %s", e.what());
        }
    }
    // 0 for the NST tab; the CST and FIGO tabs both give 1 and are told apart by plan.Figo.
    const int kind = RzPageControl1->currentWidget() == TabSheet1 ? 0 : 1;
    preview.SetPageNavigationVisible(true);
    preview.SetBedDocument(m_BedDocument);
    // The preview receives the form's own renderer, not a copy, so printing from it reloads
    // templates and variables in the same object.
    preview.SetReportSource(m_BedDocument, m_Report.get(), plan.Twins, plan.Continuations, plan.Figo, plan.Minutes,
                            m_StartPos, m_EndPos, kind);
    preview.ShowFront();
}

namespace {

// One page as one print job: orientation kept and given back, the trace scale reset.
template <class TPaint>
void PrintJob(IReportPrinter& printer, IReportPageRenderer& report, const QString& title, int cmX, int cmY,
              TPaint paint) {
    // The printer object is shared, so its orientation is remembered before the template's is
    // applied.
    const QPageLayout::Orientation orientation = printer.Orientation();
    TPrintDocument& trace = report.Trace();
    // The error is held back until the printer and the trace are restored, and only then passed
    // on.
    std::exception_ptr failure;
    try {
        // Set before BeginDoc so that the job starts in the template's orientation.
        printer.SetOrientation(report.TemplateOrientation());
        const int screen = PixelsPerCm(ScreenDpiX());
        // Gives the trace the printer's pixels per centimetre beside the screen's. At 600 dpi
        // against 96 dpi that is about 236 to 38, so sizes meant for the screen can be enlarged to
        // match.
        trace.SetPixelScale(cmX, cmY, screen, screen);
        printer.SetTitle(title);
        // A refused start is turned into an exception so that it takes the same clean-up path as a
        // drawing error.
        if (!printer.BeginDoc()) throw std::runtime_error("the print job cannot begin");
        QPainter* painter = printer.Painter();
        painter->setFont(ReportFont(QStringLiteral("宋体"), 10));
        paint(*painter);
    } catch (const std::exception&) {
        failure = std::current_exception();
        // Abort only applies to a job that has begun; if BeginDoc failed there is nothing to
        // abort.
        if (printer.Printing()) printer.Abort();
    }
    // Tested again because after a failure there may be no open job left to end.
    if (printer.Printing()) printer.EndDoc();
    printer.SetOrientation(orientation);
    // Back to a neutral scale, or the next user of the trace would draw with the printer's
    // enlargement.
    trace.SetPixelScale(1, 1, 1, 1);
    // The callers catch this and log it, so one failed page does not stop the pages after it.
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

// Prints page one, then each continuation as its own job, and finally sets print_status on the
// record. Each step catches its own errors, so a failure in one does not keep the next from
// running.
void TFrmThreeAnalyse::ImagePrintClick() {
    if (!m_BedDocument || !m_DrawDocument || !ReportAvailable()) return;
    IReportPrinter& printer = ReportPrinter();
    // A printer that cannot tell its resolution could not place a line: no printer.
    if (!printer.Present() || printer.ResolutionX() <= 0 || printer.ResolutionY() <= 0) {
        ShowInfo(GetText(QStringLiteral("CantFoundPrinter"), QStringLiteral("检查是否安装了打印机")));
        return;
    }
    if (!m_DrawDocument->GetShowAnalyseEnd()) {
        TimedBox(QStringLiteral("PleaseChoose"), QStringLiteral("请选择结束时间"));
        return;
    }
    const TThreeAnalyseReport report(*this);
    const TReportPlan plan = report.Plan();
    if (!plan.Valid) {
        TimedBox(QStringLiteral("ChosseTime"), QStringLiteral("请选择分析区间"));
        return;
    }
    // Worked out from the printer, replacing the screen scale a preview may have left. It relies
    // on the resolution check above having ruled out zero.
    m_PixelsPerCmX = PixelsPerCm(printer.ResolutionX());
    m_PixelsPerCmY = PixelsPerCm(printer.ResolutionY());
    const QString title = GetText(QStringLiteral("MonitorReport"), QStringLiteral("电脑胎儿监护分析报告单"));
    TPrintDocument& trace = m_Report->Trace();
    try {
        m_Report->LoadTemplate(report.FirstTemplate());
        trace.SetStartPos(m_StartPos);
        FillReportVariables();
        // Has to follow FillReportVariables, which clears all variables.
        m_Report->SetVariable(QStringLiteral("[Index]"), QStringLiteral("1"));
        m_Report->SetVariable(QStringLiteral("[Total]"), QString::number(plan.Continuations + 1));
        // The paint step runs after PrintJob has opened the job and set the trace scale. Selecting
        // the fetus and the scale here keeps a preview's settings from carrying over.
        PrintJob(printer, *m_Report, title, m_PixelsPerCmX, m_PixelsPerCmY, [&](QPainter& painter) {
            trace.SelectFhr(m_FhrNo);
            trace.SetPaperSpeed(plan.Scale);
            m_Report->SetScale(m_PixelsPerCmX, m_PixelsPerCmY);
            m_Report->DrawPage(painter, m_BedDocument);
        });
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TFrmThreeAnalyse", "BaseAnalyse Print Error: %s", e.what());
    }
    // With two continuations the pages are numbered 2 and 3 of 3; with none the loop does not run.
    for (int i = 0; i < plan.Continuations; ++i)
        PrintContinuationPage(i, plan.Continuations, ContinuationOffset(plan, i));
    TClientDataSet* document = m_BedDocument->CdsDocument();
    // Edit needs an open dataset with a current row, so an inactive or empty one is passed over.
    if (document && document->Active() && !document->IsEmpty()) {
        try {
            document->Edit();
            document->FieldByName(QStringLiteral("print_status"))->SetAsInteger(1);
            document->Post();
        } catch (const std::exception& e) {
            // A failed Post can leave the row in edit state, and Cancel returns it to browsing. If
            // Edit itself failed, the state is still dsBrowse and there is nothing to cancel.
            if (document->State() != dsBrowse) document->Cancel();
            KV_LOG_ERROR("TFrmThreeAnalyse", "print_status cannot be set: %s", e.what());
        }
    }
}

void TFrmThreeAnalyse::PrintContinuationPage(int index, int pageCount, int offsetMinutes) {
    if (!m_Report || !m_BedDocument) return;
    const TThreeAnalyseReport report(*this);
    // Planned again from the controls, because only the page number, count and offset are passed
    // in; the template and the scale come from this plan.
    const TReportPlan plan = report.Plan();
    if (!plan.Valid) {
        TimedBox(QStringLiteral("ChosseTime"), QStringLiteral("请选择分析区间"));
        return;
    }
    IReportPrinter& printer = ReportPrinter();
    // Expects a present printer with a positive resolution, which ImagePrintClick checks before
    // its loop.
    const int cmX = PixelsPerCm(printer.ResolutionX());
    const int cmY = PixelsPerCm(printer.ResolutionY());
    m_PixelsPerCmX = cmX;
    m_PixelsPerCmY = cmY;
    TPrintDocument& trace = m_Report->Trace();
    try {
        m_Report->LoadTemplate(report.LineTemplate(plan));
        // The offset is converted to samples and added to the window start: with a start of 3000
        // and an offset of 20 minutes, the page begins at 3000 plus 20 times kSamplesPerMinute.
        trace.SetStartPos(m_StartPos + offsetMinutes * kSamplesPerMinute);
        // The range stays the whole analysis window on every continuation page; only the start
        // position moves along.
        trace.SetRangeStart(m_StartPos);
        trace.SetRangeEnd(m_EndPos);
        FillReportVariables();
        // Page one is already printed and index starts at 0, so index 0 gives 2.
        m_Report->SetVariable(QStringLiteral("[Index]"), QString::number(index + 2));
        m_Report->SetVariable(QStringLiteral("[Total]"), QString::number(pageCount + 1));
        PrintJob(printer, *m_Report, GetText(QStringLiteral("MonitorReport"), QStringLiteral("电脑胎儿监护分析报告单")),
                 cmX, cmY, [&](QPainter& painter) {
                     trace.SelectFhr(m_FhrNo);
                     trace.SetPaperSpeed(plan.Scale);
                     m_Report->SetScale(cmX, cmY);
                     m_Report->DrawPage(painter, m_BedDocument);
                 });
    } catch (const std::exception& e) {
        // The page's job is aborted; the next page follows.
        KV_LOG_ERROR("TFrmThreeAnalyse", "continuation page %d not printed: %s", index + 2, e.what());
    }
    // Done outside the try block so that it also happens after a failed page. Printing page one
    // does not set a range itself and would otherwise keep this window's limits at the next print.
    trace.SetRangeStart(0);
    trace.SetRangeEnd(-1);
}
