// The partogram window's page: the report variables of
// "BirthProcessGraph.fr3", the print on the client's printer and the preview.
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <exception>
#include <stdexcept>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uClientProgramFolder.h"
#include "uClientReports.h"
#include "uFontTable.h"
#include "uLog.h"
#include "uPartogram.h"
#include "uRecordDates.h"

namespace {

// Equals 1 / 2.54, the factor from dots per inch to dots per centimetre.
constexpr double kCmPerInch = 0.39370078740157477;
const char* const kLogName = "TFrmPartogram";

int PixelsPerCm(int dpi) {
    // Drops the fraction: 96 dpi gives 37 and 600 dpi gives 236.
    return static_cast<int>(dpi * kCmPerInch);
}

QString TemplatePath() {
    return QDir(ClientProgramFolder()).filePath(QStringLiteral("fr3/BirthProcessGraph.fr3"));
}

}  // namespace

void TFrmPartogram::SetReportVariables() {
    if (!m_Report) return;
    IReportPageRenderer& r = *m_Report;
    // Cleared before the document check, so values of an earlier record cannot stay in the report.
    r.ClearVariables();
    if (!m_BedDocument) return;
    TClientDataSet* patient = m_BedDocument->CdsPatient();
    const double happen = RecordDateOf(m_BedDocument->CdsDocument(), "happen_time");
    const double menses = RecordDateOf(patient, "last_menses");
    const double birthday = RecordDateOf(patient, "birthday");
    // A date of 0 counts as missing and leaves the text empty. The cast drops part days, so a
    // difference of 280.6 prints as "40".
    r.SetVariable(QStringLiteral("[Yz]"), happen != 0 && menses != 0
                                               ? Partogram::GestationText(static_cast<int>(happen - menses))
                                               : QString());
    QString age;
    if (happen != 0 && birthday != 0) {
        const int years = Partogram::AgeYears(birthday, happen);
        // An age of 100 or more prints as a blank.
        age = years >= 100 ? QStringLiteral(" ") : QString::number(years);
    }
    r.SetVariable(QStringLiteral("[Age]"), age);
    if (!m_Time || !m_Time->Active()) return;
    int row = 0;
    // Rows are told apart by their position in the dataset, and at most eight are used. The loop
    // moves m_Time's cursor and does not put it back.
    for (m_Time->First(); !m_Time->Eof() && row < 8; m_Time->Next()) {
        ++row;
        for (int column = 1; column <= 24; ++column) {
            // Report columns count from 1 but the fields from 0, so column 5 reads "t4".
            TField* f = m_Time->FindField(QStringLiteral("t%1").arg(column - 1));
            const QString text = f && !f->IsNull() ? f->AsString().trimmed() : QString();
            if (row == 7) {
                // Row 7 holds treatment numbers as digits in one text. "13" in "t4" fills [C5M1]
                // and [C5M3] with short names and sets the other five of that column to empty.
                for (int k = 1; k <= 7; ++k)
                    r.SetVariable(QStringLiteral("[C%1M%2]").arg(column).arg(k),
                                  text.contains(QChar(u'0' + k)) ? Partogram::TreatmentShortName(k) : QString());
            } else {
                // Row and column are joined without a separator. The row is a single digit, so
                // [Grid.111] can only be row 1, column 11.
                r.SetVariable(QStringLiteral("[Grid.%1%2]").arg(row).arg(column), text);
            }
        }
    }
}

void TFrmPartogram::ButtonPrintClick() {
    if (!m_BedDocument || !m_Report) return;
    IReportPrinter& printer = ReportPrinter();
    if (!printer.Present()) {
        ShowInfo(Text("CantFoundPrinter", "检查是否安装了打印机"));
        return;
    }
    // Kept so that the printer's orientation can be put back once the job has ended or failed.
    const QPageLayout::Orientation oldOrientation = printer.Orientation();
    bool aborted = false;
    try {
        // Expected failures are thrown too, so they share the clean-up below with exceptions from
        // drawing.
        if (!m_Report->LoadTemplate(TemplatePath())) throw std::runtime_error("the template cannot be loaded");
        SetReportVariables();
        // The orientation comes from the template, so it is read after loading and set before the
        // job begins.
        printer.SetOrientation(m_Report->TemplateOrientation());
        // The two directions are scaled separately because a printer's resolutions may differ.
        const int cmX = PixelsPerCm(printer.ResolutionX());
        const int cmY = PixelsPerCm(printer.ResolutionY());
        printer.SetTitle(QStringLiteral("产程图"));
        if (!printer.BeginDoc()) throw std::runtime_error("the print job cannot begin");
        QPainter* painter = printer.Painter();
        painter->setFont(ReportFont(QStringLiteral("宋体"), 10));
        m_Report->SetScale(cmX, cmY);
        m_Report->DrawPage(*painter, m_BedDocument);
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kLogName, "BaseAnalyse Print Error: %s", e.what());
        // A failure before BeginDoc leaves no job to abort, hence the check.
        if (printer.Printing()) printer.Abort();
        aborted = true;
    }
    if (!aborted && printer.Printing()) printer.EndDoc();
    // Reached after success and after a caught failure alike.
    printer.SetOrientation(oldOrientation);
}

void TFrmPartogram::ButtonPrintViewClick() {
    if (!m_BedDocument || !m_Report || !m_PrintView) return;
    if (!m_Report->LoadTemplate(TemplatePath())) return;
    SetReportVariables();
    QScreen* screen = QGuiApplication::primaryScreen();
    // Falls back to 96 dpi, or 37 pixels per centimetre, when there is no primary screen.
    const int cm = PixelsPerCm(screen ? static_cast<int>(screen->logicalDotsPerInch()) : 96);
    m_Report->SetScale(cm, cm);
    const QSizeF paper = m_Report->PaperSizeMm();
    m_PrintView->SetPaperSize(static_cast<int>(paper.width()), static_cast<int>(paper.height()));
    // Without a canvas the drawing is skipped, and a drawing error is only logged; the preview
    // window opens in both cases.
    if (QPainter* canvas = m_PrintView->GetReportCanvas()) {
        try {
            m_Report->DrawPage(*canvas, m_BedDocument);
        } catch (const std::exception& e) {
            KV_LOG_ERROR(kLogName, "BaseAnalyse Preview Error: %s", e.what());
        }
    }
    m_PrintView->SetPageNavigationVisible(false);
    m_PrintView->SetBedDocument(m_BedDocument);
    m_PrintView->SetCloseAfterUpload(false);
    QWidget* window = m_PrintView->Widget();
    // Qt applies a change of modality when a window is shown, so this comes before ShowFront.
    window->setWindowModality(Qt::ApplicationModal);
    m_PrintView->ShowFront();
}
