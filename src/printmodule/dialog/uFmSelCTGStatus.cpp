// The dialog's status: paper check, print range, sheets, texts and which
// layouts, speeds and buttons fit.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <cstdlib>

#include "KVImagePanel.h"
#include "uFmSelCTG.h"
#include "uPrintJob.h"

// Without a printer or its figures A4 is assumed and the stored centimetres stay as they were. The
// limits part the two sizes in use: A4 at 21.0 x 29.7 cm is above both, B5 at 18.2 x 25.7 cm
// below.
void TfrmSelCTG::CheckPaperSize(bool refresh) {
    TPrintSettings& s = PrintSettings();
    if (s.PrintType) {
        s.paperIsA4 = true;
        m_PaperWidthCm = 21.0f;
        m_PaperHeightCm = 29.7f;
        return;
    }
    if (!m_JobPrinter.HasPrinter()) {
        s.paperIsA4 = true;
        return;
    }
    const auto figures = m_JobPrinter.PortraitFigures(refresh);
    if (!figures) {
        s.paperIsA4 = true;
        return;
    }
    m_PaperWidthCm = static_cast<float>(figures->WidthCm());
    m_PaperHeightCm = static_cast<float>(figures->HeightCm());
    s.paperIsA4 = m_PaperWidthCm > 19.5f && m_PaperHeightCm > 28.5f;
}

// Recomputes range, sheet count, texts and enabled controls from the settings and the selection.
// It runs on each mouse move of a selection as well, so the paper figures are asked for without a
// refresh.
void TfrmSelCTG::UpdatePrintStatus() {
    const TPrintSettings& s = PrintSettings();
    CheckPaperSize(false);
    // The trace lengths and speeds read further down come from these tables, so they are filled
    // first.
    FillPageTables(s.paperIsA4);
    if (!m_AnalysisAllowed) {
        RadioButtonLandAnaly->setEnabled(false);
        RadioButtonReport->setEnabled(false);
        RadioButtonSimAnaly->setEnabled(false);
    }

    const int mode = m_Settings.printMode, speed = m_Settings.paperSpeed;
    TKVImagePanel* picture = PanelReport;
    switch (mode) {
        case 0: picture = PanelLandscape; break;
        case 1: picture = PanelAnalyLand; break;
        case 3: picture = PanelAnalyReport; break;
        case 4: case 7: case 8: case 9: picture = PanelSimple; break;
        case 5: picture = PanelAnalySimple; break;
        case 6: picture = PanelPortrait; break;
        default: break;
    }
    for (TKVImagePanel* panel : {PanelLandscape, PanelAnalyLand, PanelReport, PanelAnalyReport, PanelSimple,
                                 PanelAnalySimple, PanelPortrait})
        panel->setVisible(panel == picture);

    const int N = m_SampleCount;
    // Without a selection both ends are -1 and become 0, so the length is 0. Ends chosen beyond
    // the recording are cut to N here.
    m_RangeStart = std::clamp(m_SelStart, 0, N);
    m_RangeEnd = std::clamp(m_SelEnd, 0, N);
    const int length = std::abs(m_RangeStart - m_RangeEnd);
    LabelPrnTime->setText(length < 1 ? QString() : QString::number(length / 75));
    for (QPushButton* b : {BitBtnSelLeft, BitBtnSelRight, BitBtnSelCancel}) b->setEnabled(m_SelectState == 2);

    const int modeRow = std::clamp(mode, 0, kPrintModes - 1);
    // Samples one sheet holds: 1500 (20 minutes) at speed 3 and 2250 (30 minutes) at speed 4.
    // Otherwise the trace length divided by the speed gives minutes, times 75: length 20 at speed
    // 2 makes 750.
    auto perSheet = [&](int row) {
        if (speed == 3) return 1500;
        if (speed == 4) return 2250;
        return static_cast<int>(s.traceLengthTable[row][speed] * 75 / s.speedTable[row][speed]);
    };
    const int q = perSheet(modeRow), r2 = perSheet(2);

    const bool simpleMode = mode == 4 || mode == 7 || mode == 8 || mode == 9;
    QString text = simpleMode && s.ecgStripShown ? QStringLiteral("该模式不打印心电图  总共打印 ")
                                                 : QStringLiteral("总共打印 ");
    text += QString::number(s.traceLengthTable[modeRow][speed]) + QStringLiteral(" 厘米长的网格");

    const bool analysis = m_AnalysisAllowed != 0;
    // Four samples of excess are tolerated: with 1500 per sheet, a selection of 1504 still fits a
    // one-sheet report and 1505 does not. The other layouts below use the same margin.
    const bool overOneReport = r2 + 4 < length;
    RadioButtonNonReport->setEnabled(!overOneReport);
    RadioButtonReport->setEnabled(!overOneReport && analysis);
    if (speed == 3 || speed == 4) {
        RadioButtonSimAnaly->setEnabled(!overOneReport && analysis);
        RadioButtonLandAnaly->setEnabled(!overOneReport && analysis);
    } else {
        auto fits = [&](int row) {
            return !(static_cast<int>(s.traceLengthTable[row][speed] * 75 / s.speedTable[row][speed] + 4) < length);
        };
        RadioButtonLandAnaly->setEnabled(fits(1) && analysis);
        RadioButtonSimAnaly->setEnabled(fits(5) && analysis);
    }

    // A rest of up to 5 samples gets no sheet: with 1500 per sheet, 3005 samples make 2 sheets and
    // 3006 make 3. A selection of 5 samples or fewer thus counts 0 sheets, which BitBtnPrintClick
    // refuses.
    m_PageCount = q > 0 ? length / q + (length % q > 5 ? 1 : 0) : 0;
    LabelPrnPage->setText(length < 1 ? QString() : QString::number(m_PageCount));

    // Speeds 3 and 4 count as usable only while their radio buttons are enabled.
    const bool speedFits = speed <= 2 || (speed == 3 && RadioButton20->isEnabled()) ||
                           (speed == 4 && RadioButton30->isEnabled());
    const bool onlySelection = PSOnlyChkBox->isChecked();
    bool buttons = false;
    // With nothing selected, a recording that fits on one sheet is printed whole, so the empty
    // range is widened to 0 to N. Asking for the selection only rules this out.
    if (m_SelectState == 0 && !onlySelection && N <= q && speedFits) {
        m_RangeStart = 0;
        m_RangeEnd = N;
        m_PageCount = 1;
        text += QStringLiteral("    最多打印一张纸，直接打印全部曲线");
        buttons = true;
    } else {
        if (m_SelectState == 2 && length > 0) {
            text += QStringLiteral("    已经选择打印曲线范围");
            // Reads the enabled states set above, so it has to follow them: a mode whose own
            // button is disabled for this length must not print.
            const bool blocked = (mode == 2 && !RadioButtonNonReport->isEnabled()) ||
                                 (mode == 3 && !RadioButtonReport->isEnabled()) ||
                                 (mode == 5 && !RadioButtonSimAnaly->isEnabled()) ||
                                 (mode == 1 && !RadioButtonLandAnaly->isEnabled());
            buttons = !blocked && speedFits;
        } else if (m_SelectState == 2) {
            text += QStringLiteral("    没有选择有效曲线范围");
        }
        if (m_SelectState == 0)
            text += QStringLiteral("    未选择任何打印曲线");
        else if (m_SelectState == 1)
            text += length > 0 ? QStringLiteral("    正在选择打印曲线范围") : QStringLiteral("    没有选择有效曲线范围");
        if (onlySelection)
            text += QStringLiteral("    仅仅打印选择的范围");
        else if (!(m_SelectState == 2 && length == 0))
            text += QStringLiteral("    打印到第 ") + QString::number(m_PageCount) + QStringLiteral(" 张纸结束");
    }
    LabelPrnText->setText(text);
    BitBtnPrint->setEnabled(buttons);
    BitBtnPreview->setEnabled(buttons);

    GroupBoxCompress->setEnabled(speed != 2);
    if (mode == 0 || mode == 1)
        RadioButtonTime->setText(speed == 4 ? QStringLiteral("60秒/格") : QStringLiteral("30秒/格"));
    else if (mode == 4 || mode == 5 || mode == 7)
        RadioButtonTime->setText(speed == 4 ? QStringLiteral("15秒/格") : QStringLiteral("10秒/格"));
    const bool fullPage = mode == 2 || mode == 3 || mode == 6;
    GroupBoxGridTime->setEnabled(!fullPage && (speed == 3 || speed == 4));
    const bool noCurves = mode == 4 || mode == 5 || mode == 7;
    GroupBoxECG->setEnabled(s.ecgStripShown && !noCurves);
    // DrawOverview looks at this enabled state too, and leaves out the maternal curves when it is
    // off.
    GroupBoxMaternal->setEnabled(s.maternalGiven && !noCurves);
    const bool evaluation = mode == 4 || mode == 7;
    for (QRadioButton* r : {suiRadioButton1, suiRadioButton3, suiRadioButton2}) r->setEnabled(evaluation);
}
