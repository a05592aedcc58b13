// The scoring form's report "电脑胎儿监护分析报告单": the template's variables,
// the preview and the direct print.
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "uAssessmentHelpers.h"
#include "uAssessmentPrinting.h"
#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFormRegistry.h"
#include "uClientProgramFolder.h"
#include "uClientReports.h"
#include "uDateTime.h"
#include "uFontTable.h"
#include "uFrmBaseAnalyse.h"
#include "uLog.h"
#include "uPrintDocument.h"
#include "uRecordDates.h"

using namespace BaseAnalyse;
using Assessment::PixelsPerCm;
using Assessment::ScreenDpiX;
using Assessment::ScreenDpiY;

namespace {

// Fills the template's variables from the form's fields, the patient and document data sets, the
// scoring table and the client configuration, then draws the page into a preview or onto a
// printer. Both paths load the template before reading its paper size or orientation, and both
// point the one trace object of m_Report at the window's start, the chosen fetus and a paper speed
// before drawing. Because that object is shared, printing resets its pixel scale afterwards. The
// print button prints directly or goes through a preview, whose print callback leads back to
// PrintReport.
constexpr int kGridColumns = 6;
const char* const kRendererName = "PrintFrxReport";

// A missing data set, a closed or empty one and an unknown field name all count as null, so
// callers need no checks of their own first.
bool FieldIsNull(TClientDataSet* ds, const char* name) {
    if (!ds || !ds->Active() || ds->IsEmpty()) return true;
    TField* f = ds->FindField(QString::fromLatin1(name));
    return !f || f->IsNull();
}

// Weeks "+" days of the pregnancy at the record's start; empty without a date.
QString GestationText(double lastMenses, double happenTime) {
    if (lastMenses == 0 || happenTime == 0) return {};
    // Dates are day numbers with the time as the fraction, so the cast drops a started day: 200.7
    // days count as 200, which is 28 weeks and 4 days.
    return GestationWeeksText(static_cast<int>(happenTime - lastMenses));
}

// Whole years, rounded up only when just short of the next birthday.
QString AgeText(double birthday, double happenTime) {
    if (birthday == 0 || happenTime == 0) return {};
    const double years = (happenTime - birthday) / 365.25;
    int whole = static_cast<int>(years);
    // Dividing by 365.25 can leave a birthday a little short of a whole number: 10957 days give
    // 29.9986 and become 30. The 0.99 limit covers roughly the last three and a half days before
    // the full year.
    if (years - whole > 0.99) ++whole;
    // From 100 up the age prints as a single space instead of a number.
    return whole >= 100 ? QStringLiteral(" ") : QString::number(whole);
}

QString ReportTemplatePath() {
    return QDir(ClientProgramFolder()).filePath(QStringLiteral("fr3/BaseAnalyse.fr3"));
}

}  // namespace

// Reads the radio buttons themselves, not m_VerdictTag. The first three verdicts hold for any
// trace type; buttons 1 and 2 change their meaning with the type, so they are looked at last.
QString TFrmBaseAnalyse::VerdictText() {
    auto checked = [this](int number) {
        // Verdict numbers start at 1 and the button list at 0.
        return m_VerdictButtons[static_cast<size_t>(number - 1)]->isChecked();
    };
    if (checked(vUnsatisfactory)) return GetText(QStringLiteral("Dissatisfied"), QStringLiteral("不满意"));
    if (checked(vSinusoidal)) return GetText(QStringLiteral("Sinusoidal"), QStringLiteral("正弦型"));
    if (checked(vSuspicious)) return GetText(QStringLiteral("Suspicious"), QStringLiteral("可疑"));
    const int kind = ComboBoxType->currentIndex();
    if (kind == tkNst) {
        if (checked(1)) return GetText(QStringLiteral("Reaction"), QStringLiteral("有反应"));
        if (checked(2)) return GetText(QStringLiteral("UnReaction"), QStringLiteral("无反应"));
    } else if (kind == tkCst || kind == tkOct) {
        if (checked(1)) return GetText(QStringLiteral("Feminine"), QStringLiteral("阴性"));
        if (checked(2)) return GetText(QStringLiteral("Masculine"), QStringLiteral("阳性"));
    }
    // Reached with no matching button checked, or with button 1 or 2 checked while no known type
    // is selected.
    return QStringLiteral(" ");
}

QString TFrmBaseAnalyse::ComputerResultText() const {
    // The total the form shows: after a load, the saved one.
    return QString::number(LDCTG->text().trimmed().toInt());
}

// Rebuilds the whole variable set from the current state of the form, so it has to run again
// before each drawing. The preview and the print both call it after loading the template.
void TFrmBaseAnalyse::FillReportVariables() {
    if (!m_Report || !m_BedDocument) return;
    IReportPageRenderer& r = *m_Report;
    // A non-zero setting hides the computed score: the total and the last two grid columns print
    // as blanks, while the measured values and the verdict stay. Without a configuration the score
    // is shown.
    const bool hideResult = m_ClientConfig && m_ClientConfig->BaseReportResult != 0;
    TClientDataSet* patient = m_BedDocument->CdsPatient();
    TClientDataSet* document = m_BedDocument->CdsDocument();
    // 0 stands for "no date" here and leaves the gestation, the record date and the age empty.
    const double happenTime = RecordDateOf(document, "happen_time");
    const QString minute = GetText(QStringLiteral("Minute"), QStringLiteral("分"));
    const QString second = GetText(QStringLiteral("Second"), QStringLiteral("秒"));
    auto set = [&r](const char* name, const QString& text) { r.SetVariable(QString::fromUtf8(name), text); };

    r.ClearVariables();
    set("[Yz]", FieldIsNull(patient, "last_menses") ? QString()
                                                     : GestationText(RecordDateOf(patient, "last_menses"), happenTime));
    set("[HappenTime]", happenTime == 0 ? QString()
                                        : DateTimeToQDateTime(happenTime).toString(QStringLiteral("yyyy-MM-dd")));
    set("[BeginTime]", SampleTimeText(m_StartPos, minute, second));
    set("[TotalMinutes]", QString::number(m_DataLen / kSamplesPerMinute));
    set("[GStimes]", GStimes->text());
    set("[GSstrong]", GSstrong->text());
    set("[GSnext]", GSnext->text());
    set("[GStime]", GStime->text());
    set("[Shorttv]", Shorttv->text());
    set("[ED]", etED->text());
    set("[LD]", etLD->text());
    set("[VD]", etVD->text());
    set("[Result]", VerdictText());
    const int kind = ComboBoxType->currentIndex();
    set("[Lx]", kind >= 0 && kind <= 2 ? ComboBoxType->itemText(kind) : QStringLiteral(" "));
    // This name takes in the label as well as the number, so the blank is set for both. The plain
    // [ComputerResult] is set further down, and just when results are shown.
    if (hideResult) set("CTG = [ComputerResult]", QStringLiteral(" "));
    // The caption's first six characters and its last one are cut off, leaving the bare method
    // name: "123456Name)" gives "Name". A caption of six characters or fewer gives an empty name.
    QString methodName = LabelMethod->text().mid(6);
    methodName.chop(1);
    set("[MethodName]", methodName);
    int rows = 0;
    if (QueryMethod->Active()) {
        // The loop moves the table's current record, which Button3Click relies on to know the
        // edited item, so the position is remembered and put back afterwards.
        const int keep = QueryMethod->RecNo();
        int row = 0;
        for (QueryMethod->First(); !QueryMethod->Eof(); QueryMethod->Next()) {
            ++row;
            // The template's grid is 6 x 6: the hidden Index column stays out.
            for (int c = 0; c < std::min(QueryMethod->FieldCount(), kGridColumns); ++c) {
                // c counts from 0, so 4 and 5 are the template's fifth and sixth columns.
                const QString text = hideResult && c >= 4 ? QStringLiteral(" ")
                                                          : QueryMethod->Fields(c)->AsString().trimmed();
                // Row and column both count from 1 in the name: the second row's fifth column is
                // [Grid.25].
                r.SetVariable(QStringLiteral("[Grid.%1%2]").arg(row).arg(c + 1), text);
            }
        }
        rows = row;
        if (keep > 0) QueryMethod->SetRecNo(keep);
    }
    // A table of five rows fills [Grid.11] to [Grid.56]; the sixth line then gets empty texts of
    // its own.
    if (rows < 6)
        for (int c = 1; c <= 6; ++c) r.SetVariable(QStringLiteral("[Grid.6%1]").arg(c), QString());
    // Ordered by wave tag, which starts at 1: tag 3 takes the entry at index 2, WaveMid. A tag
    // outside 1 to 5 prints nothing.
    const std::pair<const char*, const char*> waves[] = {
        {"WaveSmooth", "平滑"}, {"WaveSmall", "小波浪"}, {"WaveMid", "中波浪"}, {"WaveBig", "大波浪"}, {"WaveSin", "正弦型"}};
    set("[Wave]", m_WaveTag >= 1 && m_WaveTag <= 5
                      ? GetText(QString::fromLatin1(waves[m_WaveTag - 1].first),
                                QString::fromUtf8(waves[m_WaveTag - 1].second))
                      : QString());
    if (!hideResult) set("[ComputerResult]", ComputerResultText());
    set("[Diagnose]", Memo1->toPlainText());
    set("[Address]", m_ClientConfig ? m_ClientConfig->HospitalAddress : QString());
    set("[Telephone]", m_ClientConfig ? m_ClientConfig->HospitalTelephone : QString());
    set("[HospitalName]", m_ClientConfig ? m_ClientConfig->HospitalName : QString());
    set("[Age]", FieldIsNull(patient, "birthday") ? QString()
                                                  : AgeText(RecordDateOf(patient, "birthday"), happenTime));
    // The fetus is named only when the record has more than one: for number 2 the built-in text is
    // "(第2胎)".
    QString fhr;
    if (m_BedDocument->FhrCount() > 1) {
        const QString n = QString::number(m_FhrNo);
        fhr = QStringLiteral("(") +
              GetLanguageText(QStringLiteral("TFrmBaseAnalyse"), QStringLiteral("FHR") + n,
                              QStringLiteral("第") + n + QStringLiteral("胎")) +
              QStringLiteral(")");
    }
    set("[Fhr]", fhr);
}

// Has to succeed before PreparePreview or PrintReport touches m_Report, since they use it without
// a null check of their own.
bool TFrmBaseAnalyse::ReportAvailable() {
    if (m_Report) return true;
    Assessment::ShowNotAvailable(*this, kRendererName);
    return false;
}

std::unique_ptr<IPrintPreview> TFrmBaseAnalyse::MakePreview() {
    return MakePrintPreview(*this);
}

// Needs a renderer and a bed document, which both callers check. The template is loaded first
// because the paper size is read from it.
void TFrmBaseAnalyse::PreparePreview(IPrintPreview& preview) {
    const int cmX = PixelsPerCm(ScreenDpiX());
    const int cmY = PixelsPerCm(ScreenDpiY());
    m_Report->LoadTemplate(ReportTemplatePath());
    FillReportVariables();
    m_Report->Trace().SetStartPos(m_StartPos);
    m_Report->SetScale(cmX, cmY);
    const QSizeF paper = m_Report->PaperSizeMm();
    preview.SetPaperSize(paper.width(), paper.height());
    m_Report->Trace().SelectFhr(m_FhrNo);
    // Speed times window length stays at 2025, so a window twice as long is drawn at half the
    // speed: 2400 samples give about 0.84, 4800 about 0.42. An empty window would divide by zero
    // and keeps the speed already set.
    if (m_DataLen > 0) m_Report->Trace().SetPaperSpeed(2025.0 / m_DataLen);
    if (QPainter* canvas = preview.GetReportCanvas()) {
        // A drawing error is logged and goes no further, so the preview still gets its remaining
        // settings and its print callback.
        try {
            m_Report->DrawPage(*canvas, m_BedDocument);
        } catch (const std::exception& e) {
            KV_LOG_ERROR("TFrmBaseAnalyse", "BaseAnalyse Preview Error: %s", e.what());
        }
    }
    preview.SetPageNavigationVisible(false);
    preview.SetBedDocument(m_BedDocument);
    preview.SetCloseAfterUpload(false);
    // Printing from the preview draws the page anew at the printer's resolution and does not reuse
    // the preview's picture.
    preview.OnPrint = [this] { PrintReport(); };
}

void TFrmBaseAnalyse::ImagePreviewClick() {
    if (!m_BedDocument || !ReportAvailable()) return;
    m_PrintView = MakePreview();
    if (!m_PrintView) return;
    PreparePreview(*m_PrintView);
    m_PrintView->ShowFront();
}

void TFrmBaseAnalyse::ImagePrintClick() {
    if (!m_BedDocument || !ReportAvailable()) return;
    // A null or absent IsHis prints at once without a preview. Otherwise the preview is opened and
    // its print button is pressed from here.
    if (FieldIsNull(m_BedDocument->CdsDocument(), "IsHis")) {
        PrintReport();
        return;
    }
    m_PrintView = MakePreview();
    if (!m_PrintView) return;
    PreparePreview(*m_PrintView);
    m_PrintView->ShowFront();
    // Must come after PreparePreview, which sets this to false.
    m_PrintView->SetCloseAfterUpload(true);
    m_PrintView->sbnPrintClick();
}

void TFrmBaseAnalyse::PrintReport() {
    if (!m_BedDocument || !ReportAvailable()) return;
    IReportPrinter* found = AssessmentPrinter(*this, *m_BedDocument);
    if (!found) return;
    IReportPrinter& printer = *found;
    const int dpiX = printer.ResolutionX();
    const int dpiY = printer.ResolutionY();
    // Remembered because the template's orientation is put on the printer for this job alone.
    const QPageLayout::Orientation oldOrientation = printer.Orientation();
    TPrintDocument& trace = m_Report->Trace();
    try {
        m_Report->LoadTemplate(ReportTemplatePath());
        trace.SetStartPos(m_StartPos);
        FillReportVariables();
        printer.SetOrientation(m_Report->TemplateOrientation());
        const int cmX = PixelsPerCm(dpiX);
        const int cmY = PixelsPerCm(dpiY);
        // The trace gets the printer's pixels per centimetre beside the screen's, about 236
        // against 38 at 600 and 96 dpi.
        trace.SetPixelScale(cmX, cmY, PixelsPerCm(ScreenDpiX()), PixelsPerCm(ScreenDpiY()));
        printer.SetTitle(GetText(QStringLiteral("MonitorReport"), QStringLiteral("电脑胎儿监护分析报告单")));
        // Throwing sends a refused job down the same path as a drawing error, so the settings
        // below are still restored.
        if (!printer.BeginDoc()) throw std::runtime_error("the print job cannot begin");
        QPainter* painter = printer.Painter();
        painter->setFont(ReportFont(QStringLiteral("宋体"), 10));
        trace.SelectFhr(m_FhrNo);
        if (m_DataLen > 0) trace.SetPaperSpeed(2025.0 / m_DataLen);
        m_Report->SetScale(cmX, cmY);
        m_Report->DrawPage(*painter, m_BedDocument);
        if (printer.Printing()) printer.EndDoc();
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TFrmBaseAnalyse", "BaseAnalyse Print Error: %s", e.what());
        // The exception may come before the job has begun, for example from loading the template,
        // and then there is nothing to abort.
        if (printer.Printing())
            printer.Abort();
    }
    printer.SetOrientation(oldOrientation);
    // The preview path does not set this scale itself, so the printer's values must not stay in
    // the shared trace.
    trace.SetPixelScale(1, 1, 1, 1);
    MarkRecordPrinted(*m_BedDocument, "TFrmBaseAnalyse");
}
