#pragma once

// The plethysmogram selection dialog (PrintPlethCurve): 60 samples a
// second, one paper speed, the preview standing on a baseline.

#include "uVitalSelect.h"

class TfrmSelPleth : public TVitalSelectDialog {
    Q_OBJECT
public:
    TfrmSelPleth();
    static const TVitalSelectRow& Row();
};
