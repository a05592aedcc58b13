#pragma once

// The maternal ECG selection dialog (PrintOnlyECGCurve): the ECG file of
// the recording (or its second or third channel, or the fixed file) read
// by its data class, the paper speeds of a 500 Hz or a 250 Hz recording
// in two groups (a byte file has the one speed 9 mm/s), and the preview.

#include <vector>

#include "uVitalSelect.h"

class TfrmSelECG : public TVitalSelectDialog {
    Q_OBJECT
public:
    TfrmSelECG();
    ~TfrmSelECG() override;
    static const TVitalSelectRow& Row();

    // Paper-speed handlers: each sets the module's ECG speed index.
    void RadioButton100mmClick() { EcgSpeedClick(0); }
    void RadioButton50mmClick() { EcgSpeedClick(1); }
    void RadioButton25mmClick() { EcgSpeedClick(2); }
    void RadioButton250_50Click() { EcgSpeedClick(1); }
    void RadioButton250_25Click() { EcgSpeedClick(2); }
    void RadioButton250_12Click() { EcgSpeedClick(3); }

    int DataKind() const;
    int SampleRate() const;
    void DrawPreview() override;
    void RefreshSelection() override;
    int SamplesPerPage() const override;

    QGroupBox *GroupBoxECG500 = nullptr, *GroupBoxECG250 = nullptr;
    QRadioButton *RadioButton100mm = nullptr, *RadioButton50mm = nullptr, *RadioButton25mm = nullptr;
    QRadioButton *RadioButton250_50 = nullptr, *RadioButton250_25 = nullptr, *RadioButton250_12 = nullptr;

protected:
    void OpenWaveFile(bool fixedFile) override;
    void ReadSpeed(TIniFile& ini) override;
    void WriteSpeed(TIniFile& ini) override;
    int SamplesPerSecondShown() const override;

private:
    void EcgSpeedClick(int index);
    void Check(QRadioButton* radio, int index);

    bool m_Shown500 = false, m_Shown250 = false;
    std::vector<int16_t> m_Samples;
};
