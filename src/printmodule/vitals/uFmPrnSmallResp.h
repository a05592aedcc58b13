#pragma once

// The small-data respiration page form: respiration recorded at 60 samples
// a second behind a 16-byte head, at 6 mm/s, red, positive samples above
// the middle line, time marks every 5 s.

#include "uVitalPage.h"

class TfrmPrnSmallResp : public TVitalPageForm {
    Q_OBJECT
public:
    TfrmPrnSmallResp(const TVitalPageArgs& args, TJobPrinter* printer);
    static const TVitalPageRow& Row();
};
