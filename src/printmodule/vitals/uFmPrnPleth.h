#pragma once

// The plethysmogram page form: the pulse oximeter's volume wave at 6 mm/s,
// red, rising from the strip's bottom edge, time marks every 5 s.

#include "uVitalPage.h"

class TfrmPrnPleth : public TVitalPageForm {
    Q_OBJECT
public:
    TfrmPrnPleth(const TVitalPageArgs& args, TJobPrinter* printer);
    static const TVitalPageRow& Row();
};
