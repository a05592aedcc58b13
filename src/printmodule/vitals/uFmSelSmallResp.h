#pragma once

// The small-data respiration selection dialog (PrintRespCurve, mode 2):
// 60 samples a second behind a 16-byte head, one paper speed.

#include "uVitalSelect.h"

class TfrmSelSmallResp : public TVitalSelectDialog {
    Q_OBJECT
public:
    TfrmSelSmallResp();
    static const TVitalSelectRow& Row();
};
