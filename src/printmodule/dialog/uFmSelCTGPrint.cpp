// Print and preview: the checks before a job, the page form of the chosen
// layout, and printing it at once or showing it.

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "uFmSelCTG.h"
#include "uJobPrinter.h"
#include "uLog.h"
#include "uMessageBoxService.h"
#include "uPageLayouts.h"
#include "uPdfDocument.h"
#include "uPortraitCTG.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"

namespace {

void Refuse(QWidget* owner, const QString& text) {
    ShowMessageBox(owner, QStringLiteral("提示"), text, QMessageBox::Information);
}

}  // namespace

// Holds until the next UpdatePrintStatus, which derives the range from the selection again. The
// end is cut to the recording: 20 minutes from sample 3000 would end at 4500, but at 4000 if there
// are no more samples. A start beyond the end leaves an empty range, which BitBtnPrintClick
// refuses.
void TfrmSelCTG::SetQuickRange(int startSample, int minutes) {
    m_RangeStart = startSample;
    m_RangeEnd = startSample + minutes * 75;
    m_SampleCount = PrintJob().jobOptions.sampleCount;
    m_PageCount = 1;
    if (m_RangeStart > m_SampleCount) m_RangeStart = m_SampleCount;
    if (m_RangeEnd > m_SampleCount) m_RangeEnd = m_SampleCount;
    if (m_RangeStart < 0) m_RangeStart = 0;
    if (m_RangeEnd < 0) m_RangeEnd = 0;
}

// The checks run in order: output device, paper, analysis, range, layout; each refusal gives the
// pressed button back before returning. Only then are the arguments gathered and the form built,
// which is shown for a preview or printed at once. A null sender prints without preview.
void TfrmSelCTG::BitBtnPrintClick(QAbstractButton* sender) {
    TPrintSettings& s = PrintSettings();
    const bool preview = sender && sender->property("Tag").toInt() == 1;
    // m_OwnPdf owns the document and pdfDocument() merely points to it; a document that is already
    // set is kept.
    if (s.PrintType && !pdfDocument()) {
        m_OwnPdf = std::make_unique<TPdfDocument>();
        pdfDocument() = m_OwnPdf.get();
    }
    m_JobPrinter.Renew();
    // The button stays disabled until the job or the preview has ended, so it cannot start a
    // second one meanwhile. Other senders are left alone.
    QAbstractButton* pressed = sender == BitBtnPrint || sender == BitBtnPreview ? sender : nullptr;
    if (pressed) pressed->setEnabled(false);
    auto enablePressed = [pressed] {
        if (pressed) pressed->setEnabled(true);
    };
    s.PrintSpeedTag = m_Settings.paperSpeed;
    s.PrintModeTag = m_Settings.printMode;
    if (!s.PrintType && !m_JobPrinter.HasPrinter()) {
        Refuse(this, QStringLiteral("没有发现任何打印机，请检查是否安装打印机!"));
        BitBtnPrint->setEnabled(true);
        BitBtnPreview->setEnabled(true);
        return;
    }
    if (s.PrintType) {
        s.paperIsA4 = true;
        m_PaperWidthCm = 21.0f;
        m_PaperHeightCm = 29.7f;
    } else {
        s.paperIsA4 = m_PaperWidthCm > 19.5f && m_PaperHeightCm > 28.5f;
        if (const auto figures = m_JobPrinter.PortraitFigures(true)) {
            m_PaperWidthCm = static_cast<float>(figures->WidthCm());
            m_PaperHeightCm = static_cast<float>(figures->HeightCm());
        }
        // Lets B5 (18.2 x 25.7 cm) and A4 (21.0 x 29.7 cm) through with some tolerance. If the
        // printer gave no figures, the sizes known from before are tested.
        if (m_PaperWidthCm < 16.9f || m_PaperHeightCm < 22.0f || m_PaperWidthCm > 22.0f || m_PaperHeightCm > 31.0f) {
            Refuse(this, QStringLiteral("打印纸设置错误，请设置为 257mm X 182mm(B5纸) 纸或者 297mm X 210mm(A4) "
                                        "纸。然后重启计算机！"));
            enablePressed();
            return;
        }
    }
    FillPageTables(s.paperIsA4);
    s.printRangeStart = m_RangeStart;
    s.printRangeEnd = m_RangeEnd;
    const int mode = m_Settings.printMode;
    if (mode == 3 && !m_AnalysisAllowed) {
        Refuse(this, QStringLiteral("没有分析数据，请退出打印选择、进行分析后再次打印！"));
        enablePressed();
        return;
    }
    // A selection dragged to the left has its end before its start.
    if (m_RangeStart > m_RangeEnd) std::swap(m_RangeStart, m_RangeEnd);
    if (m_RangeStart >= m_SampleCount || m_RangeStart == m_RangeEnd || m_PageCount < 1) {
        Refuse(this, QStringLiteral("没有选择有效打印曲线范围，请重新选择！"));
        enablePressed();
        return;
    }
    if (m_RangeEnd >= m_SampleCount) m_RangeEnd = m_SampleCount;

    // Every later page, vital-sign ones too, names the FHR separation of this job.
    PrintJob().fhrSeparationText = FhrSeparationText(m_FetusMode, m_SingleFhrArea != 0, s.SeparateCTG);
    const TPageLayout& layout = PageLayoutFor(mode);
    if (!layout.make) {
        KV_LOG_ERROR("print", "print mode %d has no page form", mode);
        ShowMessageBox(this, QStringLiteral("错误"), QStringLiteral("该打印格式不可用"), QMessageBox::Critical);
        enablePressed();
        return;
    }
    // Layouts without an ECG strip switch the global setting off for this job. It is put back
    // after the try block, so a std::exception from the form does not leave it changed.
    const bool savedEcgStrip = s.ecgStripShown;
    if (layout.hidesEcgStrip) s.ecgStripShown = false;
    TPageFormArgs a;
    a.rangeStart = m_RangeStart, a.rangeEnd = m_RangeEnd, a.sampleCount = m_SampleCount;
    a.paperSpeed = m_Settings.paperSpeed;
    a.fhrScale50 = m_FhrScale50, a.singleFhrArea = m_SingleFhrArea, a.shadeFhrBand = m_ShadeFhrBand;
    a.printOnlySelection = PSOnlyChkBox->isChecked() ? 1 : 0;
    a.paperWidthMm = s.PrintType ? 210 : static_cast<int>(m_PaperWidthCm * 10);
    a.paperHeightMm = s.PrintType ? 297 : static_cast<int>(m_PaperHeightCm * 10);
    a.leftMarginMm = EditPrintLeftSide->value();
    a.topMarginMm = EditPrintTopSide->value();
    // The evaluation sheet adds a page of its own when the layout provides one and the setting
    // asks for it.
    a.pageCount = m_PageCount + (layout.addsEvalPage && m_Settings.evalSheet != 0 ? 1 : 0);
    a.fetusMode = m_FetusMode;
    a.analysisReport = mode == 1 || mode == 3 || mode == 5;
    a.timeStyle = m_Settings.timeStyle;
    // The grid style counts only at paper speeds 3 and 4 and for layouts that take it; in other
    // cases the form gets 0. Mode 0 at speed 3 passes the setting, mode 2 does not.
    a.gridStyle = layout.passesGridStyle && (a.paperSpeed == 3 || a.paperSpeed == 4) ? m_Settings.gridStyle : 0;
    a.ecgFile = m_EcgFile;
    a.ecgDataKind = m_EcgDataKind;
    lastPageForm = a;
    try {
        std::unique_ptr<TPageForm> form = layout.make(a, &m_JobPrinter);
        // These setters follow construction and must come before the form prints or is shown.
        if (layout.setsEvalSheet) form->SetEvalSheet(m_Settings.evalSheet);
        if (layout.setsPrintMode) form->SetPrintMode(mode);
        if (preview) {
            // The form frees itself when it closes.
            form.release()->exec();
        } else {
            // Printing at once uses the form's own print and close handlers without running it as
            // a dialog.
            form->sbnPrintClick();
            form->sbnCloseClick();
            form.reset();  // its pending deferred delete dies with it
        }
    } catch (const std::exception& e) {
        KV_LOG_ERROR("print", "page form failed: %s", e.what());
        ShowMessageBox(this, QStringLiteral("错误"), QString::fromUtf8(e.what()), QMessageBox::Critical);
    }
    s.ecgStripShown = savedEcgStrip;
    enablePressed();
}
