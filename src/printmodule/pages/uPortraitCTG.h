#pragma once

// The upright CTG page: title, patient header, paper-speed and signature
// lines, two strips of chart paper with their traces, the address footer.

#include "uPageForm.h"

class TfrmPortraitCTG : public TPageForm {
    Q_OBJECT
public:
    TfrmPortraitCTG(const TPageFormArgs& args, TJobPrinter* printer, QWidget* owner = nullptr);

    // The layout of the page last drawn, for the composition's callers.
    struct TLayout {
        int headerRows = 0;
        int stripTopY[2] = {0, 0};
        int stripStartSample[2] = {0, 0};
        int fhrHeightPx = 0;
        int footerY = 0;
        int ecgTopY = -1;
        QString speedLine;
    };
    const TLayout& LastLayout() const { return m_Layout; }

protected:
    void DrawPage(TPageCanvas& canvas, bool forPreview) override;

private:
    TLayout m_Layout;
};
