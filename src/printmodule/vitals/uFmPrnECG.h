#pragma once

// The maternal ECG page form: strips on a 1 mm grid at the module's ECG
// paper speed, read by the data class the selection dialog left in the ECG
// header (rate, version word), green, with gaps where the trace leaves the
// strip and time marks by rate and speed.

#include "uVitalPage.h"

class TfrmPrnECG : public TVitalPageForm {
    Q_OBJECT
public:
    TfrmPrnECG(const TVitalPageArgs& args, TJobPrinter* printer);
    static const TVitalPageRow& Row();

    int SpeedIndex() const override;
    int SamplesPerSecond() const override;
    double YFactor(double dotsPerCmY) const override;
    TWaveStripStyle StripStyle() const override;
    // Samples between two time marks.
    int MarkSpacing() const;
};
