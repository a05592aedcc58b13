#pragma once

// The turned CTG page (横向CTG图) and its analysis variant (横向分析报告单):
// one wide strip a page; with analysis, the analysis file is read on
// construction and the tool bar offers print and close only.

#include "uPageForm.h"

class TfrmLandscapeCTG : public TPageForm {
    Q_OBJECT
public:
    TfrmLandscapeCTG(const TPageFormArgs& args, TJobPrinter* printer, QWidget* owner = nullptr);
};
