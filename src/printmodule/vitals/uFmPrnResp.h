#pragma once

// The respiration page form: strips of the mother's respiration wave at
// 25, 12.5 or 6.25 mm/s (the module's respiration speed), blue about the
// strip's middle line, time marks every 3 s.

#include "uVitalPage.h"

class TfrmPrnResp : public TVitalPageForm {
    Q_OBJECT
public:
    TfrmPrnResp(const TVitalPageArgs& args, TJobPrinter* printer);
    static const TVitalPageRow& Row();
};
