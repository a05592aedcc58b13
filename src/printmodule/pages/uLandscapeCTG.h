#pragma once

// The turned CTG page (横向CTG图) and its analysis variant (横向分析报告单):
// one wide strip a page; with analysis, the analysis file is read on
// construction and the tool bar offers print and close only.

#include "uPageForm.h"

class TfrmLandscapeCTG : public TPageForm {
    Q_OBJECT
public:
    TfrmLandscapeCTG(const TPageFormArgs& args, TJobPrinter* printer, QWidget* owner = nullptr);

    // The layout of the page last drawn, for the composition's callers.
    struct TLayout {
        int headerRows = 0;
        int stripOriginX = 0;  // originX while the strip was drawn
        int stripTopY = 0;
        int stripStartSample = 0;
        int fhrHeightPx = 0;
        int footerY = 0;
        int hintX = -1;  // -1: no hint
        int ecgTopY = -1;
        QString speedLine;
    };
    const TLayout& LastLayout() const { return m_Layout; }

protected:
    void DrawPage(TPageCanvas& canvas, bool forPreview) override;

private:
    // The patient header lines, the signature and paper-speed line; sets
    // the chart's height, scale and top.
    void DrawHeaderLines(TPageCanvas& canvas);
    // The 20- and 30-minute sheets' speed text of the grid style: "30秒/格"
    // or "2厘米/分 比例：65％".
    QString GridStyleSpeedText() const;

    TLayout m_Layout;
};
