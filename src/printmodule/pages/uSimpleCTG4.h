#pragma once

// 精简CTG图四: the simple page whose header block carries the NST checklist
// on every sheet; no analysis variant and no evaluation page, every page
// of the range printed as the dialog counts them.

#include "uSimpleCTG.h"

class TfrmSimpleCTG4 : public TSimplePageForm {
    Q_OBJECT
public:
    TfrmSimpleCTG4(const TPageFormArgs& args, TJobPrinter* printer, QWidget* owner = nullptr);
};
