#pragma once
// The live window of one CTG bed: the chart through its own renderer, the
// current fetal and maternal values, the alarm panels, the toolbars and the
// analgesia and fetal tabs. It shows a live bed document of the dispatcher,
// or after a stop its own copy of the record. Main thread only.
//
// The work is split by job: uMonitorFormBuild.cpp (components, texts,
// creation), uMonitorFormBinding.cpp (binding, stop, unbinding, pictures,
// closing, messages), uMonitorFormValues.cpp (the real-data refresh),
// uMonitorFormAlarms.cpp (alarm panels), uMonitorFormLayout.cpp (panels,
// header, chart, badge, selection).
#include <QColor>
#include <QHash>
#include <QMessageBox>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "uAnalgesiaRamp.h"
#include "uChartDrag.h"
#include "uClientProtocol.h"
#include "uClientViews.h"
#include "uMeasureTools.h"
#include "uMemPool.h"
#include "uMonitorBaseForm.h"
#include "uMonitorFormSupport.h"
#include "uPlacedViews.h"
#include "uMonitorValues.h"

class QAction;
class QCheckBox;
class QLabel;
class QMouseEvent;
class QMenu;
class QScrollBar;
class QSlider;
class QTabWidget;
class QTimer;
class TActionList;
class TBedChartDocument;
class TBedDocument;
class TChartImage;
class TChartSurface;
class TClientDataSet;
class TDrawDocument2;
class TKVImagePanel;
class TWaveBox;
class IBedDocumentForm;
struct TUnitStatusItem;

// A data-aware text's source: the dataset of the shown document it reads.
struct TDataSource {
    TClientDataSet* DataSet = nullptr;
};

class TChangeBedOrder;

class TfrmMonitorForm : public TMonitorBaseForm,
                        public IMonitorWindow,
                        public IPlacedWindow,
                        public IChangeBedWindow {
    Q_OBJECT
public:
    static constexpr int kDesignWidth = 800;
    static constexpr int kDesignHeight = 500;
    // The unit's alarm state before an alarm pause: looked at every 100 ms, 3.2 s at most.
    static constexpr int kAlarmStateCheckMs = 100;
    static constexpr int kAlarmStateWaitMs = 32 * kAlarmStateCheckMs;
    // Monitoring started for an analgesia: looked at every 50 ms, 5.05 s at most.
    static constexpr int kMonitorStartCheckMs = 50;
    static constexpr int kMonitorStartWaitMs = 101 * kMonitorStartCheckMs;
    // The waits for the server's datasets and answers, each looked at every 10 ms.
    static constexpr int kDatasetCheckMs = 10;
    static constexpr int kPatientReloadWaitMs = 302 * 10;
    static constexpr int kDocumentReloadWaitMs = 602 * 10;
    static constexpr int kDatasetWaitMs = 302 * 10;
    static constexpr int kPrintEventsWaitMs = 1001 * 5;
    static constexpr int kBaseAnalysisSaveWaitMs = 400 * 10;
    static constexpr int kStoppedEventsWaitMs = 101 * 20;
    static constexpr int kStoppedPrintPatientWaitMs = 101 * 20;

    explicit TfrmMonitorForm(QWidget* owner = nullptr, QWidget* parent = nullptr);
    ~TfrmMonitorForm() override;

    // ---- IMonitorWindow ----
    int MonitorNo() const override { return m_MonitorNo; }
    TBedDocument* Document() const override;
    TBedDocument* StoppedDocument() const override { return m_StoppedDocument.get(); }
    bool IsSecondScreen() const override { return m_SecondScreen; }
    bool IsShownNow() const override;
    void PostWindowMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void MonitorBed(TBedDocument* doc) override;
    void ShowMonitorStopped() override;
    void UnbindBed() override;
    void RefreshStatePictures() override;
    void ReceiveUnitStatus(const MemNode* message, int from) override;
    void ReloadDocumentDatasets() override;
    void ShowNewestPoint(bool historyReply) override;
    void AddTocoZeroEvent() override;
    void BedCommandIgnored() override;
    void StartAnalgesiaLoopTimers() override;
    void StopAnalgesiaLoopTimers() override;
    void ReceiveDatasetReply(const MemNode* message) override;
    void CloseWithoutQuestion() override;
    void ShowWarnText(int level, const QString& key, const QString& text) override;
    bool AlarmActive() const override { return m_AlarmActive; }
    // The alarm test flashes the alarm panels once.
    void EnableCheckWarnColor() override;
    void ApplyChartSettings() override;
    void LayoutChart() override;
    void SetECGPanelAllowed(bool allowed) override { m_ECGAllowed = allowed; }

    // ---- IPlacedWindow ----
    void SetMonitorNo(int no) override { m_MonitorNo = no; }
    void Highlight() override;
    void Unhighlight() override;
    void ShowMainToolbar() override;
    void SetClosedCallback(std::function<void()> closed) override { m_ClosedCallback = std::move(closed); }
    void SetWindowEvents(TWindowEvents events) override;

    // ---- state, binding, closing ----
    void FormCreate();
    void FormClose();
    void FormShow();
    void FormResize();
    // The stopped state's copy, after at most 2.02 s for the analysis
    // events; then() runs afterwards unless the window went or closed.
    void KeepStoppedCopy(std::function<void()> then);
    void SetSecondScreen(bool second) override { m_SecondScreen = second; }
    void SetSecondScreenBound(bool bound) override { m_SecondScreenBound = bound; }

    // ---- change of bed and the second-screen pin ----
    bool CanChangeBed() override;
    void SendChangeBed(const QString& docId, int targetBed) override;
    int PreChangeBedNo() const override { return m_PreChangeBedNo; }
    void SetPreChangeBedNo(int bed) override { m_PreChangeBedNo = bed; }
    QString DocIdText() const override;
    QString BedNoText() const override;
    void SetStopInfoText(const QString& text) override;
    void imgChangeBedClick();
    void RequestFreeBeds();
    void cbMoveSecScreenClick();
    void SetAlignClient(bool fill) { m_AlignClient = fill; }
    bool AlignClient() const { return m_AlignClient; }

    // ---- live values ----
    void OnRealData();
    void ShowCurrentValues();
    void ShowAnalgesiaTime();
    void TimerDrawWaveTimer();

    // ---- alarm display ----
    void ShowAlarmColours();
    void TimerCheckWarnColorTimer();

    // ---- layout ----
    void SetPanelECGVisible(bool show);
    void SetPanelAnalgesiaVisible(bool show);
    void LayoutHeader();
    void LayoutMonitorTimePanel();
    void ImageCTGMouseEnter();
    bool IsHighlighted() const { return m_BorderWidth > 0; }

    // Unit command 56 with the state byte; the magnifier and templates hidden.
    void SendAnalgesiaState(int state);
    void HideMeasureTools();

    // ---- commands (uMonitorFormToolbars, uMonitorFormCommands, uMonitorFormUnit,
    // uMonitorFormNavigation, uMonitorFormRequests, uMonitorFormForms, uMonitorFormClosing) ----
    // toolbars
    void ImageCTGClick();
    void ToggleToolbars();
    void HideToolbars() override;
    void TimerDisplayToolBarTimer();
    void PressButton(QWidget* sender);
    bool CheckBedStarted();
    void ToggleBedButtonPanel() override;
    void TimerDisplayBedButtonTimer();
    void Image6Click();
    void actMonitorMachineControlExecute();
    void Image8Click();
    void actMonitorAnalyseExecute();
    void Image20Click();
    // monitoring and unit commands
    void Image4Click();
    void actMonitorStartExecute();
    void SendDocumentCommand(TBedCommand command);
    void SendUnitCommand(std::uint8_t kind, const std::uint8_t* payload, int length);
    void SendAnalgesiaCommand(std::uint8_t command, std::uint8_t* buffer, int n);
    void Image15Click();
    void Image18Click();
    void Image19Click();
    void SendAlarmPause(TBedDocument* doc);
    void ImageStopClick();
    // unit status and items
    void ApplyUnitItem(const MemNode* message, const TUnitStatusItem& item);
    void SendUnitItem(std::uint8_t kind, std::uint8_t* buffer, int length);
    void QueryUnitBed();
    void TrackBarFhrVolumeChange();
    void TimerFhrVolumeTimer();
    // navigation
    void ImageCTGDblClick() override;
    void ImageCTGMouseDown(QMouseEvent* event);
    void ImageCTGMouseMove(QMouseEvent* event);
    void ImageCTGMouseUp(QMouseEvent* event);
    void ScrollBar1Change();
    void N25mms1Click();
    void N50mms1Click();
    void N100mms1Click();
    // requests and forms
    void RequestBedDataset(std::uint8_t table, std::int32_t key);
    void RequestStoppedDataset(std::uint8_t table, std::int32_t key);
    bool SaveBedDataset(int table, TClientDataSet* dataset);
    bool SaveStoppedDataset(int table, TClientDataSet* dataset);
    // ReloadDocumentDatasets with its answer: false on time-out or without the datasets.
    void TryReloadDocumentDatasets(std::function<void(bool reloaded)> then);
    // Reloads the patient and the document when the patient is closed; then()
    // runs afterwards when the window still shows doc, whatever the reload gave.
    void WithDocumentDatasets(TBedDocument* doc, std::function<void()> then);
    void ReloadBaseAnalysis();
    bool SaveBaseAnalysis();
    void Image2Click();
    void Image5Click();
    void Image7Click();
    void N1Click();
    void Image1Click();
    void actMonitorSetExecute();
    void Image12Click();
    void Image16Click();
    void AnalyseStoppedBasic();
    void AnalyseStoppedAdvanced();
    void PrintStoppedRecord();
    void Image3Click();
    void actMonitorPrintExecute();
    void Image10Click();
    void actMonitorPartogramExecute();
    // closing
    void StopMonitor() override;
    bool FormCloseQuery();
    bool ConfirmFilingOnClose();
    void CloseStoppedWindow();
    void imgCloseClick();
    void imgCloseMouseMove();
    void imgCloseMouseLeave();
    void WMSysCommand(std::uintptr_t command);
    void TimerCloseTimer();
    void TimerReduceTimer();
    void TimerSendDataTimer();
    void LabelStopInfoDblClick();
    void ReleaseBed() override;
    QAction* N1 = nullptr;  // "增加事件" of the chart's menu

    // measuring templates and magnifier (uMonitorFormGlass.cpp)
    void ShowChartTemplate(TMeasureTemplate tool);  // pupAcceleration10Click ... pupVariability25Click
    void ShowGlassTemplate(TMeasureTemplate tool);  // popGlassAcceleration10Click ... popGlassVariability25Click
    void popGlassToolClick();
    void DrawMagnifier();
    void ShowMagnifierReading();
    void tBarGlassChange();
    void pupGlassCloseToolsClick();
    void lbGlassPosClick();
    void imgMagnifyingGlassMouseDown(QMouseEvent* event);
    void imgMagnifyingGlassMouseMove(QMouseEvent* event);
    void imgMagnifyingGlassMouseUp(QMouseEvent* event);
    void imgMagnifyingGlassDblClick();
    void imgMagnifyingGlassClick();
    // labour analgesia (uMonitorFormAnalgesia.cpp); channel 0 C, 1 A, 2 B
    void ImageStartClick();
    void StartAnalgesiaOutput();
    void PauseAnalgesia();
    void SendRampCommand(std::uint8_t command, std::uint8_t* buffer, int n);
    void IntensityButtonClick(int channel, bool up);
    void SBUpCClick() { IntensityButtonClick(0, true); }
    void SBDownCClick() { IntensityButtonClick(0, false); }
    void SBUpAClick() { IntensityButtonClick(1, true); }
    void SBDownAClick() { IntensityButtonClick(1, false); }
    void SBUpBClick() { IntensityButtonClick(2, true); }
    void SBDownBClick() { IntensityButtonClick(2, false); }
    void TimerChannelTimer(int channel);  // TimerCTimer, TimerATimer, TimerBTimer
    void TimerCheckEnergyTimer();
    void TimerLoopValueTimer(int loop);   // 0 TimerLoopValueA (C), 1 B (A), 2 C (B)
    void TimerCheckSaveTimer();
    // The bed's energy settings, checked.
    TEnergySettings BedEnergy(bool warn = false) const;
    bool IntensityHold() const { return m_IntensityHold; }
    // shortcuts (uMonitorFormShortcuts.cpp)
    void ImageThreeClick();
    void OpenThreeAnalyseStopped();
    void KVImagePanel1DblClick();
    void panelBPLableDoubleClick();
    void Image11Click();
    void ImageEditDocClick();
    void ImageDiagnosisClick();
    void ImageEnergyClick();
    void RzPageControl1Change();
    void RzPageControl1ScrolledTabs();
    void TimerPageControlTimer();
    void TimerSaveYzTimer();

    TDrawDocument2* DrawDocument() const { return m_DrawDocument; }
    // The folder of the window's pictures (the program folder's Images/).
    static QString PicturePath(const QString& file);
    // Loads a picture into a label; false (label unchanged) when the file is missing.
    static bool LoadPicture(QLabel* image, const QString& file);

    // ---- components (objectName = the member's name) ----
    TKVImagePanel* PanelBevel;
    TKVImagePanel* PanelBackground;
    TKVImagePanel* PanelLeft;
    TKVImagePanel* PanelCTG;
    TChartImage* ImageCTG;
    QMenu* ImagePopupMenu;
    QLabel* LabelFHR1;
    QLabel* LabelFHR2;
    QLabel* LabelFHR3;
    QLabel* LabelToco;
    QLabel* LabelStopInfo;
    QLabel* ImgAcceleration;
    QLabel* ImgDeceleration;
    QLabel* ImgVariability;
    TKVImagePanel* PanelGlass;
    // maternal
    TKVImagePanel* PanelECG;
    TKVImagePanel* PanelMaternal;
    QLabel* LabelSPO2Caption;
    QLabel* LabelPRHRCaption;
    QLabel* LabelRRCaption;
    QLabel* LabelTempCaption;
    TKVImagePanel* PanelSPO2;
    TKVImagePanel* PanelPRHR;
    TKVImagePanel* PanelRR;
    TKVImagePanel* PanelTemp;
    TKVImagePanel* panelBPLable;
    QLabel* LabelBP1;
    QLabel* LabelBP2;
    TKVImagePanel* Panel10;
    TWaveBox* WavePaintBox;
    QMenu* PopupMenuWave;
    QAction* N30;
    QMenu* MenuItemSpeed;
    QAction* N25mms1;
    QAction* N50mms1;
    QAction* N100mms1;
    QAction* pmPrintECG;
    QAction* pmPrintPleth;
    QAction* pmPrintResp;
    // alarm
    TKVImagePanel* WarnPanelHigh;
    QLabel* WarnLabelHigh;
    TKVImagePanel* WarnPanelLow;
    QLabel* WarnLabelLow;
    QLabel* ImageWarn;
    // info lines
    TKVImagePanel* KVImagePanel2;
    QLabel* Label14;
    QLabel* DBTextDocID;
    QLabel* LabelPaperSpeed;
    QLabel* LabelTime;
    QLabel* DBTextHappenTime;
    TKVImagePanel* Panel1;
    TKVImagePanel* KVImagePanel1;
    QLabel* LabelBed;
    QLabel* DBTextHospitalBedNo;
    QLabel* Label12;
    QLabel* DBTextName;
    QLabel* Label20;
    QLabel* DBTextGP;
    QLabel* Label25;
    QLabel* DBTextBedNo;
    QLabel* Label13;
    QLabel* DBTextInID;
    QLabel* imgClose;
    // analgesia and fetal tabs
    TKVImagePanel* PanelAnalgesia;
    QTabWidget* RzPageControl1;
    QWidget* TabSheetAnalgesia;
    QWidget* TabSheetFetal;
    TKVImagePanel* PanelC;
    TKVImagePanel* PanelA;
    TKVImagePanel* PanelB;
    QLabel* LabelChannelC;
    QLabel* LabelChannelA;
    QLabel* LabelChannelB;
    std::array<QLabel*, 3> LabelStrength{};  // the "强度" labels of C, A, B
    std::array<QLabel*, 3> ImageUp{};
    std::array<QLabel*, 3> ImageDown{};
    TKVImagePanel* Panel18;
    TKVImagePanel* Panel23;
    TKVImagePanel* Panel25;
    TKVImagePanel* Panel28;
    TKVImagePanel* Panel27;
    TKVImagePanel* Panel26;
    QSlider* TrackBarFhrVolume;
    TKVImagePanel* PanelVoice;
    QLabel* LabelUCCaption;
    QLabel* LabelUC;
    QLabel* LabelTDCaption;
    QLabel* LabelTD;
    QLabel* FHR1Label;
    QLabel* FHR2Label;
    QLabel* FHR3Label;
    // scroll and badges
    TKVImagePanel* PanelCTGScroll;
    QScrollBar* scrlbrFHR;
    TKVImagePanel* m_Panel_monitor_time;
    QLabel* m_Label_monitor_time;
    TKVImagePanel* m_Panel_analgesia_time;
    QLabel* m_Label_analgesia_time;
    // toolbars: each button an image with its caption in a small panel
    TKVImagePanel* PanelToolbar;
    TKVImagePanel* PanelToolbar2;
    TKVImagePanel* PanelToolbar3;
    TKVImagePanel* PanelToolbarAnalgesia;
    TKVImagePanel* PanelDisplayBedButton;
    QLabel* Image1;
    QLabel* Image2;
    QLabel* Image3;
    QLabel* Image4;
    QLabel* Label4;
    QLabel* Image5;
    QLabel* Image6;
    QLabel* Image7;
    QLabel* Image8;
    QLabel* Image10;
    QLabel* Image11;
    QLabel* imgChangeBed;
    QCheckBox* cbMoveSecScreen;
    QLabel* Image15;
    QLabel* Image18;
    QLabel* Image19;
    QLabel* Image20;
    QLabel* Image12;
    QLabel* Image16;
    QLabel* ImageThree;
    QLabel* ImageStart;
    QLabel* LabelStart;
    QLabel* ImageEditDoc;
    QLabel* ImageStop;
    QLabel* ImageDiagnosis;
    QLabel* ImageEnergy;
    // actions
    TActionList* ActionList1;
    QAction* actMonitorStart;
    QAction* actMonitorPrint;
    QAction* actMonitorMachineControl;
    QAction* actMonitorAnalyse;
    QAction* actMonitorSet;
    QAction* actMonitorPartogram;
    // data
    std::unique_ptr<TClientDataSet> ClientDataSetTemp;
    // timers
    QTimer* TimerDrawWave;
    QTimer* TimerCheckWarnColor;
    QTimer* TimerSendData;
    QTimer* TimerSaveYz;
    QTimer* TimerDisplayToolBar;
    QTimer* TimerDisplayBedButton;
    QTimer* TimerPageControl;
    QTimer* TimerFhrVolume;
    QTimer* TimerA;
    QTimer* TimerB;
    QTimer* TimerC;
    QTimer* TimerCheckEnergy;
    QTimer* TimerCheckSave;
    QTimer* TimerClose;
    QTimer* TimerReduce;
    QTimer* TimerLoopValueA;
    QTimer* TimerLoopValueB;
    QTimer* TimerLoopValueC;

    // measuring tools
    QMenu* popAnalysisTools = nullptr;
    QAction* popGlassTool = nullptr;
    std::array<QAction*, 6> pupTemplates{};  // pupAcceleration10 ... pupVariability25
    QMenu* GlassPopupMenu = nullptr;
    std::array<QAction*, 6> popGlassTemplates{};
    QAction* pupGlassCloseTools = nullptr;
    TKVImagePanel* PanelTBarGlass = nullptr;
    TChartSurface* imgMagnifyingGlass = nullptr;
    QLabel* ImgGlassAcc = nullptr;
    QLabel* ImgGlassDec = nullptr;
    QLabel* ImgGlassVar = nullptr;
    QLabel* lbGlassPos = nullptr;
    QSlider* tBarGlass = nullptr;
    std::array<QLabel*, 3> SBUp{};    // SBUpC, SBUpA, SBUpB
    std::array<QLabel*, 3> SBDown{};  // SBDownC, SBDownA, SBDownB
    QPoint m_PressPoint;                      // of a template or the magnifier
    std::array<bool, 3> m_ToolDragging{};     // acceleration, deceleration, variability
    bool m_GlassDragging = false;
    int m_GlassSource = 181;
    QColor m_GlassCentreColour;
    std::array<TAnalgesiaRamp, 3> m_Ramp{};  // m_RampValue / m_RampTarget of TimerLoopValueA, B, C
    bool m_AnalgesiaStartedHere = false;

    // ---- window state ----
    // m_ClickPending, m_DragTick, m_DragFrom, m_DragTo, m_RightClickX, m_PressPoint.
    TChartDrag m_Drag;
    bool m_CloseAfterStop = false;
    bool m_ECGAllowed = true;
    bool m_LiveBound = false;
    bool m_StopConfirmed = false;
    std::uint8_t m_AnalgesiaState = 0;
    std::uint8_t m_IntensityC = 0, m_IntensityA = 0, m_IntensityB = 0;
    TDataSource m_DocumentSource, m_PatientSource;
    int m_MovementCount = 0;
    bool m_ChartOnlyResize = false;
    int m_LastAlarmState = -1;
    TWindowEvents m_Events;
    int m_MonitorNo = 0;
    int m_AnalgesiaWindow = 0;
    bool m_AlarmActive = false;
    TDrawDocument2* m_DrawDocument = nullptr;
    TBedDocument* m_BedDocument = nullptr;
    std::unique_ptr<TBedDocument> m_StoppedDocument;
    bool m_ConfirmOnClose = true;
    int m_HistoryReplies = 0;
    int m_LiveDrawDelay = 21;
    bool m_ScrollMode = false;
    QPointer<QWidget> m_BaseAnalyse, m_AdvancedAnalyse, m_ThreeAnalyse, m_PrintForm;
    bool m_SecondScreen = false;
    bool m_SecondScreenBound = false;
    int m_PreChangeBedNo = 0;
    std::unique_ptr<TChangeBedOrder> m_ChangeBed;
    bool m_VolumeFromUnit = false;
    bool m_Fhr2Confirmed = false;
    int m_Fhr2Count = 0;

protected:
    void Dispatch(TMessage& message) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BindChangeBed();
    void LeaveChangeBedTable();
    // ---- helpers of the commands ----
    void ConnectCommands();
    QMessageBox::StandardButton Ask(const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton,
                                    QMessageBox::Icon icon = QMessageBox::Question);
    bool SendMessageNode(const TMemNodeHandle& node, const char* what);
    // The analgesia output stopped with every intensity at 0, then bed command 5.
    void StopAnalgesiaOutput();
    void ShowSubToolbar(TKVImagePanel* shown, TKVImagePanel* hidden, QWidget* under);
    // After the rights are applied: a button whose command the role lacks is
    // disabled for the window's life, not left clickable and dead.
    void DisableButtonsWithoutRight();
    void SetWaveSpeedItem(QAction* item, int code);
    bool SaveDatasetOf(TBedDocument* doc, std::uint8_t table, TClientDataSet* dataset);
    // Until the dataset of doc (of the stopped copy) opens, at most timeoutMs;
    // then(opened). Letting go of doc (the copy) ends it unopened.
    void AwaitLiveDataset(TBedDocument* doc, TClientDataSet* (TBedDocument::*dataset)() const, int timeoutMs,
                          int checkEveryMs, std::function<void(bool opened)> then);
    void AwaitStoppedDataset(TClientDataSet* (TBedDocument::*dataset)() const, int timeoutMs, int checkEveryMs,
                             std::function<void(bool opened)> then);
    // A form of a later subsystem by class name; null (WARN and a notice) when nobody registered it.
    IBedDocumentForm* MakeRecordForm(const QString& className, QWidget*& widget);
    void OpenDocumentForm(TBedDocument* doc, int page);
    void OpenDocumentPage(QLabel* button, int page, bool press);
    // then() when doc's record can be analysed; otherwise its notice.
    void CheckAnalysisRecord(TBedDocument* doc, std::function<void()> then);
    void AfterLiveRecordForm(TBedDocument* doc, QLabel* button, const char* picture);
    // then() once the stopped copy's patient is open (and the copy still shown).
    void EnsureStoppedPatient(std::function<void()> then);
    void AfterStoppedRecordForm(TBedDocument* copy, QLabel* button, const char* picture);
    void AnalyseStopped(bool basic);
    // The steps after a reply came: the forms of the live record and of the stopped copy.
    void AnalyseStoppedCopy(TBedDocument* copy, bool basic);
    void OpenBaseAnalysis(TBedDocument* doc);
    void PrintLiveRecord(TBedDocument* doc);
    void OpenPartogram(TBedDocument* doc);
    void RunPartogramForm(TBedDocument* doc);
    void OpenThreeAnalyse(TBedDocument* doc);
    void OpenThreeAnalyseCopy(TBedDocument* copy);
    // The stopped state shown once the stopped copy is kept.
    void ShowStoppedState();
    void KeepCopyOf(TBedDocument* live);
    void RunReportForm(TBedDocument* doc);
    // "是否关闭窗口?" for a live window; true when it may close.
    bool ConfirmCloseQuestion();

    void ConnectMeasureTools();
    void ConnectAnalgesia();
    void ConnectShortcuts();
    void WatchTemplate(QLabel* tool, int shape, bool glass);
    void PlaceGlassTemplate(TMeasureTemplate tool);
    void StartFilingAnalgesia();
    void ArmAnalgesiaRamp();
    bool m_IntensityHold = false;  // a manual adjustment: the unit's reports wait
    QTimer* m_IntensityHoldTimer = nullptr;

    void BuildComponents();
    void BuildChart();
    void BuildMaternal();
    void BuildInfoLines();
    void BuildTabs();
    void BuildToolbars();
    void BuildTimers();
    void RegisterTexts();
    QLabel* ToolButton(TKVImagePanel* bar, const QString& image, const QString& caption, int index,
                       const QString& captionName = QString());
    // The renderer on the image (and the wave box when wave) for the document; the old one goes.
    void NewDrawDocument(TBedDocument* doc, bool wave);
    void BindSources(TBedDocument* doc);
    void ClearSources();
    // The data-aware texts from their sources (empty without one).
    void RefreshDataTexts();
    void HideValueLabels();
    // The shown alarm state; off hides both alarm panels.
    void SetAlarmState(bool on);
    void DisableBedActions();
    void SetPanelColour(TKVImagePanel* panel, const QColor& colour);
    void ShowGestationalAge();
    void CountMovements();
    void ShowMaternalValues();
    void ShowNibp();
    void ReleaseFhr2();
    void FollowDocumentPanels();
    void PlaceTocoLabel();
    void ShowAnalgesiaState();
    void ShowAlarmPausePicture();
    void ReReadIntensities(QPointer<TfrmMonitorForm> self, TBedDocument* doc);
    QString Text(const char* key, const char* defaultText);
    QString TextWidthSample(const QLabel* label, const QString& text) const;

    std::unique_ptr<TBedChartDocument> m_ChartDocument;
    QHash<QString, QString> m_Texts;
    std::function<void()> m_ClosedCallback;
    bool m_AlignClient = false;
    bool m_Closed = false;
    int m_BorderWidth = 0;
    QWidget* m_Frame = nullptr;  // the selection frame over the window's edge
    QString m_LastDocId;         // the doc_id of the record the FHR2 release counted for
    TMovementCount m_Movements;
    bool m_IntensityReReadPending = false;
    TMonitorMouse* m_Mouse = nullptr;
    QRect m_TileGeometry;  // where an enlarged window returns to
};
