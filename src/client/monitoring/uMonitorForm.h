#pragma once
// The live window of one CTG bed: the chart through its own renderer, the
// current fetal and maternal values, the alarm panels, the toolbars and the
// analgesia and fetal tabs. It shows a live bed document of the dispatcher,
// or after a stop its own copy of the record (TShownRecord). Main thread only.
//
// The window composes parts that hold their controls, timers and state:
// Chart (TMonitorChartPane: chart, values over it, scroll, badge, templates,
// magnifier, drag), Toolbar (TMonitorToolbar: toolbars, buttons, actions),
// Header (TMonitorPatientHeader: the info lines and data-aware texts),
// Alarms (TMonitorAlarmStrip: alarm panels, flash, pause picture) and
// Analgesia (TMonitorAnalgesiaPanel: channel rows, analgesia timers, ramps).
// Its commands are split by job: uMonitorFormBuild.cpp (components, texts,
// creation), uMonitorFormBinding.cpp (binding, stop, unbinding, pictures,
// closing, messages), uMonitorFormValues.cpp (the real-data refresh),
// uMonitorFormLayout.cpp (panels, header, chart, badge, selection),
// uMonitorFormForms.cpp and uMonitorFormRequests.cpp (the record's forms and
// stored tables), uMonitorFormAnalgesia.cpp, uMonitorFormGlass.cpp (tools).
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
#include "uMonitorAlarmStrip.h"
#include "uMonitorAnalgesiaPanel.h"
#include "uMonitorBaseForm.h"
#include "uMonitorChartPane.h"
#include "uMonitorFormSupport.h"
#include "uMonitorPatientHeader.h"
#include "uMonitorToolbar.h"
#include "uPlacedViews.h"
#include "uMonitorValues.h"
#include "uShownRecord.h"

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

    // ---- IMonitorWindow: live view, alarm view, dataset receiver ----
    int MonitorNo() const override { return m_MonitorNo; }
    TBedDocument* Document() const override;
    TBedDocument* StoppedDocument() const override { return m_Record.Stopped(); }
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
    void RedrawNewData(int records) override;
    void AddTocoZeroEvent() override;
    void BedCommandIgnored() override;
    void StartAnalgesiaLoopTimers() override;
    void StopAnalgesiaLoopTimers() override;
    void ReceiveDatasetReply(const MemNode* message) override;
    void CloseWithoutQuestion() override;
    void ShowWarnText(int level, const QString& key, const QString& text) override;
    bool AlarmActive() const override { return Alarms->Active(); }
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

    // ---- layout ----
    void SetPanelECGVisible(bool show);
    void SetPanelAnalgesiaVisible(bool show);
    void LayoutHeader();
    // The maternal panel grows with a window larger than the design, in the
    // design's proportions, type included; it never shrinks below them.
    void ScaleMaternalPanel();
    // The tool-bar captions in the type and width of their scaled plates.
    void LayoutToolbarCaptions();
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
    // The pictures of the tool-bar buttons that keep one picture.
    void LoadToolbarPictures();
    void HideToolbars() override;
    bool CheckBedStarted();
    void ToggleBedButtonPanel() override;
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
    // A stored table of a record the window holds (the live one or its copy).
    void RequestDataset(TBedDocument* doc, std::uint8_t table, std::int32_t key);
    bool SaveDataset(TBedDocument* doc, int table, TClientDataSet* dataset);
    // ReloadDocumentDatasets with its answer: false on time-out or without the datasets.
    void TryReloadDocumentDatasets(std::function<void(bool reloaded)> then);
    // Reloads the live record's patient and document when the patient is
    // closed; then() runs afterwards while the window still holds doc,
    // whatever the reload gave.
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
    enum class TAnalysis { Basic, Advanced, Three };
    // The analysis form of the record; null does nothing.
    void AnalyseRecord(TBedDocument* doc, TAnalysis analysis);
    // The report of the record (a live one or the stopped copy).
    void PrintRecord(TBedDocument* doc);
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
    bool IntensityHold() const { return Analgesia->m_IntensityHold; }
    // shortcuts (uMonitorFormShortcuts.cpp)
    void ImageThreeClick();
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

    // ---- parts ----
    TMonitorChartPane* Chart = nullptr;       // the chart, its values, scroll, badge, templates and magnifier
    TMonitorToolbar* Toolbar = nullptr;       // the toolbars, their buttons, actions and timers
    TMonitorPatientHeader* Header = nullptr;  // the two info lines and their data-aware texts
    TMonitorAlarmStrip* Alarms = nullptr;     // the alarm panels, their flash and the pause picture
    TMonitorAnalgesiaPanel* Analgesia = nullptr;  // the channel rows, the analgesia timers and state

    // ---- components (objectName = the member's name) ----
    TKVImagePanel* PanelBevel;
    TKVImagePanel* PanelBackground;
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
    // analgesia and fetal tabs
    TKVImagePanel* PanelAnalgesia;
    QTabWidget* RzPageControl1;
    QWidget* TabSheetAnalgesia;
    QWidget* TabSheetFetal;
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
    TKVImagePanel* m_Panel_analgesia_time;
    QLabel* m_Label_analgesia_time;
    // data
    std::unique_ptr<TClientDataSet> ClientDataSetTemp;
    // timers
    QTimer* TimerDrawWave;
    QTimer* TimerSendData;
    QTimer* TimerSaveYz;
    QTimer* TimerPageControl;
    QTimer* TimerFhrVolume;
    QTimer* TimerClose;

    // ---- window state ----
    bool m_CloseAfterStop = false;
    bool m_ECGAllowed = true;
    bool m_LiveBound = false;
    bool m_StopConfirmed = false;
    int m_MovementCount = 0;
    bool m_ChartOnlyResize = false;
    int m_LastAlarmState = -1;
    TWindowEvents m_Events;
    int m_MonitorNo = 0;
    int m_AnalgesiaWindow = 0;
    TDrawDocument2* m_DrawDocument = nullptr;
    // The live document of the bed, or the window's copy after a stop.
    TShownRecord m_Record;
    bool m_ConfirmOnClose = true;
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
    void SetWaveSpeedItem(QAction* item, int code);
    // Until the dataset of the record opens, at most timeoutMs; then(opened).
    // The window letting the record go ends it unopened.
    void AwaitDataset(TBedDocument* doc, TClientDataSet* (TBedDocument::*dataset)() const, int timeoutMs,
                      std::function<void(bool opened)> then);
    // A form of a later subsystem by class name; null (WARN and a notice) when nobody registered it.
    IBedDocumentForm* MakeRecordForm(const QString& className, QWidget*& widget);
    void OpenDocumentForm(TBedDocument* doc, int page);
    void OpenDocumentPage(QLabel* button, int page, bool press);
    // then() when the record can be analysed; otherwise its notice.
    void CheckAnalysisRecord(TBedDocument* doc, std::function<void()> then);
    // The analysis form, once the checks and waits before it are through.
    void OpenAnalysisForm(TBedDocument* doc, TAnalysis analysis);
    // then() once the record's patient is open: the live record's datasets
    // read again, the copy's patient asked for ("无法获取档案…" when it does
    // not come).
    void EnsurePatient(TBedDocument* doc, std::function<void()> then);
    // The stopped copy, else the live record once started; null otherwise.
    TBedDocument* RecordToAnalyse();
    // A result a form filed is saved and its button shows it done; the copy
    // then closes by its timer (with timed closing on, and saves only then).
    void AfterRecordForm(TBedDocument* doc, QLabel* button, const char* picture);
    void EnsurePrintPatient(TBedDocument* doc, std::function<void()> then);
    void LoadPrintTables(TBedDocument* doc, const QString& pid, std::function<void()> then);
    void OpenPartogram(TBedDocument* doc);
    void RunPartogramForm(TBedDocument* doc);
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

    void BuildComponents();
    void BuildChart();
    void BuildMaternal();
    void BuildTabs();
    void BuildTimers();
    void RegisterTexts();
    // The renderer on the image (and the wave box when wave) for the document; the old one goes.
    void NewDrawDocument(TBedDocument* doc, bool wave);
    void HideValueLabels();
    void DisableBedActions();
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
    TMonitorMouse* m_Mouse = nullptr;
    QRect m_TileGeometry;  // where an enlarged window returns to
};
