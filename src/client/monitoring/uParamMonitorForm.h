#pragma once
// The live window of one maternal multi-parameter bed: five wave strips,
// HR, SpO2, respiration rate, temperature, the last two NIBP readings, the
// record's patient and start, a high and a low alarm panel and a small
// toolbar (start/stop, the record, its alarms). Driven by the messages
// 32868 (new data), 32869 (blink) and 32870 (alarm state).
#include <QString>
#include <array>
#include <functional>
#include <memory>

#include "uMonitorBaseForm.h"
#include "uParamIntake.h"
#include "uMonitorValues.h"

class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class TDrawParam;
class TFrmMonitorConfig;
class TKVImagePanel;
class TParamDocument;
class TWaveBox;

class TfrmParamMonitorForm : public TMonitorBaseForm, public IParamWindow {
    Q_OBJECT
public:
    static constexpr int kWaveStepMs = 50;
    static constexpr int kToolbarMs = 5000;
    static constexpr int kParameterWidth = 202;

    TfrmParamMonitorForm(QWidget* owner, QWidget* parent = nullptr);
    ~TfrmParamMonitorForm() override;

    // IParamWindow
    bool AlarmOn() const override { return false; }
    void PostWindowMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    TParamDocument* Document() const override { return m_Document; }
    void MonitorBed(TParamDocument* document) override;
    void UnbindBed() override;
    void ShowDisconnected() override;

    void RequestHistory();
    void SendRequest(int kind, std::uint32_t value);
    void ClearDisplay();
    void Highlight();
    void Unhighlight();
    bool IsHighlighted() const;
    bool CheckBound();
    void UpdateStartButton();
    void LayoutWindow();
    // The window fills its parent (the double click's full layout).
    bool FillsParent() const { return m_FillsParent; }
    void SetFillsParent(bool fills);

    void OnRealData(int kind);
    // A value's text by the live views' rule, with this window's blank "---".
    QString ParamValueText(TMaternalValue which, int value) const;
    void WMAlarmState();
    void ShowAlarmColours();
    void PaintBoxWaveClick();
    void PaintBoxWaveDblClick();
    void Image1Click();
    void Image2Click();
    void Image4Click();
    void N1Click();

    int m_WindowIndex = 0;
    std::function<void(int slot)> OnClosed;
    std::function<void(TfrmParamMonitorForm* window)> OnToolbarsShown;
    std::function<void(TParamDocument* document)> OnOpenDocument;
    TFrmMonitorConfig* m_MonitorConfig = nullptr;
    QString m_LowKey, m_HighKey;

    QWidget* RzPanel1;
    QWidget* PanelParameter;
    QWidget *PanelHR, *PanelSPO2, *PanelRR, *PanelTEMP, *PanelBP;
    QLabel *LabelHR, *LabelHRValue, *LabelSPO2, *LabelSPO2Value, *LabelRR, *LabelRRValue, *LabelTEMP,
        *LabelTempValue, *LabelBP1, *LabelBP2;
    QWidget* PanelWave;
    std::array<TWaveBox*, 5> PaintBoxWave{};
    QWidget *WarnPanelHigh, *WarnPanelLow;
    QLabel *WarnLabelHigh, *WarnLabelLow;
    TKVImagePanel* PanelDisplayBedButton;
    QWidget* Panel1;
    QLabel *Label12, *DBTextName, *LabelTime, *DBTextHappenTime, *LabelNetID, *DBTextBedNo;
    TKVImagePanel* PanelToolbar;
    QToolButton *Image4, *Image2, *Image1;
    QLabel *Label4, *Label2, *Label7;
    QMenu* PopupMenu1;
    QAction* N1;
    QTimer *TimerWave, *TimerDisplayBedButton, *TimerDisplayToolBar;

    TDrawParam* Drawer() const { return m_Drawer.get(); }

protected:
    void Dispatch(TMessage& message) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildComponents();
    void RegisterTexts();
    void NewDrawer();
    void ShowHeader();
    void LayoutBars();
    void ApplyFontSizes();
    void ApplyWaveSpeeds();
    [[nodiscard]] bool SendBytes(const unsigned char* data, int length);
    bool Ask(const QString& key, const QString& text);

    TParamDocument* m_Document = nullptr;
    std::unique_ptr<TDrawParam> m_Drawer;
    bool m_FillsParent = false;
    QWidget* m_AlarmRow = nullptr;
};
