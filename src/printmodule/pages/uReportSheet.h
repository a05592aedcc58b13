#pragma once

// The report sheet (报告单) and the analysis report sheet (分析报告单): one
// upright sheet with one strip; the analysis file is read by the create
// step, which wraps the conclusion in two lines.

#include "uPageForm.h"

class TfrmReport : public TPageForm {
    Q_OBJECT
public:
    TfrmReport(const TPageFormArgs& args, TJobPrinter* printer, QWidget* owner = nullptr);

    const std::string& ConclusionLine1() const { return conclusionLine1; }
    const std::string& ConclusionLine2() const { return conclusionLine2; }

    // The layout of the sheet last drawn, for the composition's callers.
    struct TLayout {
        int headerRows = 0;
        int formLineY[9] = {};  // the blank form's lines
        int speedLineY = 0;
        int stripTopY = 0, stripStartSample = 0, fhrHeightPx = 0;
        int ecgTopY = -1;
        int footerY = 0;
        QString speedLine;
    };
    const TLayout& LastLayout() const { return m_Layout; }

protected:
    void DrawPage(TPageCanvas& canvas, bool forPreview) override;

private:
    // The header lines, the blank result form to fill in by hand and the
    // paper-speed and signature line; sets the chart and draws the
    // maternal ECG strip.
    void DrawReportForm(TPageCanvas& canvas);

    TLayout m_Layout;
};
