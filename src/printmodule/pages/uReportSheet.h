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
};
