#pragma once

// The respiration selection dialog (PrintRespCurve, modes other than 2):
// the wave at 125 samples a second, three paper speeds.

#include "uVitalSelect.h"

class TfrmSelResp : public TVitalSelectDialog {
    Q_OBJECT
public:
    TfrmSelResp();
    static const TVitalSelectRow& Row();
};
