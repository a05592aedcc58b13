#pragma once
// The records archive ("档案管理") on the main window's archive page: the
// patient list, the records of the chosen patient, and the chosen record
// loaded into a bed document of its own, drawn, dragged and replayed. Every
// archive reply of the server ([2,4,1..4]) reaches every open archive; the
// server's report requests [1,118] reach the first one.
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "uClientBaseForm.h"
#include "uClientFormViews.h"
#include "uClientViews.h"
#include "uDocListTexts.h"
#include "uDocRequests.h"
#include "uDocSearch.h"
#include "uMeasureTools.h"
#include "uSteadyClock.h"

class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QScrollBar;
class QSlider;
class TKVImagePanel;
class QTabWidget;
class QTableView;
class QTimer;
class QToolButton;
class IBedDocumentForm;
class TActionList;
class TBedChartDocument;
class TBedDocument;
class TChartDrag;
class TChartImage;
class TChartSurface;
class TDrawAnalgesia;
class TClientDataSet;
class TDataSetTableModel;
class TDrawDocument2;
class TMeasureRulers;

class TFrmDocManager : public TClientBaseForm,
                       public IDocManagerForm,
                       public IServerReplyReceiver,
                       public IReportRequestReceiver {
    Q_OBJECT
public:
    static constexpr int kTimer2Ms = 200;
    static constexpr int kTimer1Ms = 300;
    static constexpr int kCTGTimerMs = 100;
    // Rows moved through within this time load nothing yet.
    static constexpr int kScrollQuietMs = 400;
    // The wait for a record's data blocks: turns, and the request again every so many.
    static constexpr int kDataWaitTurns = 6001;
    static constexpr int kDataResendTurns = 1000;
    static constexpr int kFillerWidth = 1000;

    explicit TFrmDocManager(QWidget* owner, QWidget* parent = nullptr);
    ~TFrmDocManager() override;

    // IDocManagerForm
    void SetOpenRecordCallback(std::function<void(TBedDocument*)> open) override {
        OnOpenDocument = std::move(open);
    }
    void SearchRecentRecords() override;
    TRecordTableCallbacks TableCallbacks() override;
    void SetMonitoredCheck(std::function<bool(qint64 docId)> check) override {
        m_IsRecordMonitored = std::move(check);
    }
    // IServerReplyReceiver
    void ReceiveServerData(const MemNode* message) override;
    // IReportRequestReceiver
    void PrintRequestedReport(const MemNode* message) override;

    void ProcessServerReply(const unsigned char* data, int length);
    // One report is made at a time: a request while one runs waits its turn.
    void PrintRequestedReport(const unsigned char* data, int length);
    bool MakingRequestedReport() const { return m_ReportRunning; }
    int WaitingReportRequests() const { return static_cast<int>(m_ReportQueue.size()); }

    // Requests; false when nothing went out (logged).
    bool SendDocumentRequest(TDocSearchMode mode, const QString& text);
    bool SendPatientRequest(TDocSearchMode mode, const QString& text);
    bool SendCountRequest(const QString& date);
    bool RequestTable(int tableId, std::int32_t key);
    bool SaveDataSet(int tableId, TClientDataSet* dataSet);
    // The next row change of the patient list keeps the record list.
    void SkipNextPatientSearch() { m_PatientScrollSkip = 3; }

    // ---- record actions ----
    // The least recording an assessment takes: 10 minutes.
    static constexpr int kMinAnalysisPoints = 750;
    // The wait for fresh tables before a form: turns of 20 ms.
    static constexpr int kTableWaitTurns = 101;
    static constexpr int kTableWaitTurnMs = 20;
    // The delete's wait for the record's document row: turns of 1 ms.
    static constexpr int kDeleteWaitTurns = 3001;
    // Confirmations of three-category saves closer together show one box.
    static constexpr int kSaveNoticeQuietMs = 1000;
    void BitBtn3Click();  // classic assessment
    void Image1Click();   // expert analysis
    void Image6Click();   // three-category assessment
    void Image2Click();   // CTG report
    void ImageAnalgesiaDblClick();
    void img1Click();     // the editor on the events page
    void img2Click();     // the editor on the alarms page
    void Image4Click();   // the editor on the patient page
    void Image3Click();   // delete the record
    void AddEventClick(); // 增加事件 at the last right click
    // The reply [2,4,2,table,result] of a save.
    void ReceiveSaveResult(int tableId, int result);
    // An action is waiting for its tables or its form is open.
    bool RecordActionRunning() const { return m_ActionRunning; }

    // ---- magnifier ----
    static constexpr int kGlassRulerAlpha = 124;
    void popMagnifyingGlassToolClick();
    void RefreshGlass();       // the copy, the colour under the cross, the cross
    void RefreshGlassValue();  // the value label
    void tBarGlassChange();
    void lbGlassPosClick();
    void imgMagnifyingGlassDblClick();
    void ShowGlassRuler(TMeasureTemplate tool);  // popGlassAcceleration10Click ... popGlassVariability25Click
    void pupGlassCloseToolsClick();
    int GlassSource() const { return m_GlassSource; }
    QColor GlassColour() const { return m_GlassColour; }

    // ---- lists, search, full screen ----
    void m_CdsSearchPatientAfterScroll();
    void GrdSearchCellClick();
    void DBGrid3CellClick();
    void BitBtn5Click();
    void btnAllClientClick();
    void btnExitAllClientClick();
    void RefreshChartInfo();
    void HideAnalysisTools();

    // ---- loading and replay ----
    void AdoSearchDocumentAfterScroll();
    void Timer2Timer();
    void Timer1Timer();
    void DocumentDataLoaded();  // window message 1087
    void ScrollBar1Change(int position);
    void ScrollBar2Change(int position);
    void m_Button_PlayClick();
    void Button_replayClick();
    void m_Button_PlaySpeedClick();
    void CTGTimerTimer();
    void SetPaperSpeed(int speed);
    void SetCTGStandard(int standard);
    void popShowFhrUcNumClick();
    void pnlPosLineClick();
    void pnlPosLineDblClick();
    // The value line's text for a sample of the record.
    QString ValueLineText(int sample) const;
    // The red line to x (chart pixels) and the label to its sample's values.
    void TrackValueLine(int x);
    int ValueLineMargin() const { return m_ValueLineMargin; }
    bool ValueLineTracking() const { return m_ValueLineTracking; }

    // The clock of the load scheduling and the drag (tests set their own).
    void SetClock(TSteadyClock clock);
    // One turn of the data wait, in ms (1; tests may shorten nothing else).
    void SetDataWaitTurnMs(int ms) { m_DataWaitTurnMs = ms < 1 ? 1 : ms; }
    bool WaitingForData() const { return m_DataWait != 0; }

    TBedDocument* Document() const { return m_Document.get(); }
    TDrawDocument2* Drawer() const { return m_DrawDocument.get(); }
    TDrawAnalgesia* AnalgesiaDrawer() const { return m_DrawAnalgesia.get(); }
    TClientDataSet* CdsSearchPatient() const { return m_CdsSearchPatient.get(); }
    TClientDataSet* CdsSearchDocument() const { return m_CdsSearchDocument.get(); }
    TDataSetTableModel* PatientModel() const { return m_PatientModel; }
    TDataSetTableModel* DocumentModel() const { return m_DocumentModel; }
    TFrmDocSearch* SearchDialog() const { return m_Search; }
    bool FullScreen() const { return m_FullScreen; }
    int ReplayStep() const { return m_ReplayStep; }
    TDocSearchMode LastDocumentMode() const { return m_LastDocumentMode; }
    const QString& LastDocumentText() const { return m_LastDocumentText; }

    std::function<void(TBedDocument*)> OnOpenDocument;

    // Controls, under their design names.
    QWidget* Panel8;
    QLabel* lbPatientInfo;
    QTableView* dbGridPatient;
    QTableView* DBGrid3;
    QLabel* lblRecordCount;
    QLabel* lbDocInfo;
    QWidget* PanelTools;
    QToolButton* BitBtn5;
    QToolButton* BitBtn3;
    QToolButton* Image1;
    QToolButton* Image6;
    QToolButton* Image2;
    QToolButton* img1;
    QToolButton* img2;
    QToolButton* Image4;
    QToolButton* Image3;
    QLabel* Label1;
    QToolButton* bitbtnRefershRecord;
    QTabWidget* RzPageControl1;
    QWidget* TabSheetBed;
    TChartImage* ImageCTG;
    QWidget* Panel10;
    QLabel* lbFullDocId;
    QLabel* lbFullName;
    QLabel* lbFullHappenTime;
    QLabel* lbLastMenses;
    QLabel* lbPaperSpeed;
    QWidget* Panel5;
    QLabel* lbDocId;
    QLabel* lbTimes;
    QLabel* lbName;
    QLabel* lbHappenTime;
    QPushButton* m_Button_Play;
    QPushButton* Button_replay;
    QPushButton* m_Button_PlaySpeed;
    QPushButton* btnAllClient;
    QPushButton* btnExitAllClient;
    QScrollBar* ScrollBar1;
    QWidget* TabSheetAnalgesia;
    TChartSurface* ImageAnalgesia;
    QScrollBar* ScrollBar2;
    QMenu* PopupMenu3;
    QMenu* popAnalysisTool = nullptr;
    TMeasureRulers* Rulers = nullptr;  // ImgAcceleration, ImgDeceleration, ImgVariability
    QAction* popMagnifyingGlassTool = nullptr;
    TKVImagePanel* PanelGlass = nullptr;
    TKVImagePanel* PanelTBarGlass = nullptr;
    TChartSurface* imgMagnifyingGlass = nullptr;
    QLabel* ImgGlassAcc = nullptr;
    QLabel* ImgGlassDec = nullptr;
    QLabel* ImgGlassVar = nullptr;
    QLabel* lbGlassPos = nullptr;
    QSlider* tBarGlass = nullptr;
    QMenu* GlassPopupMenu = nullptr;
    QAction* popShowFhrUcNum;
    QLabel* lbImageCTGPos;
    QFrame* pnlPosLine;
    QTimer* Timer1;
    QTimer* Timer2;
    QTimer* CTGTimer;
    TActionList* ActionList1;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    enum class TRecordAction { Classic, Expert, ThreeCategory, Report, Analgesia };
    bool RecordMonitored();
    bool PassesRecordGate(TRecordAction action);
    void RunRecordAction(TRecordAction action, QWidget* button);
    void OpenRecordForm(TRecordAction action);
    IBedDocumentForm* MakeRecordForm(const QString& className, QWidget*& widget);
    void OpenDocumentPage(int page);
    void MoveToPlaceholderPatient();
    void DeleteAfterDocumentOpen();
    bool AssignedToBed(const QString& docId);
    void RefreshListRow();
    void SetListRowText(const char* field, const QString& text);
    std::function<bool(qint64)> m_IsRecordMonitored;
    std::int64_t m_LastSaveNoticeTick = 0;
    bool m_ActionRunning = false;
    int m_GlassSource = 181;
    QColor m_GlassColour;
    bool m_GlassDragging = false;
    bool m_GlassRulerDragging = false;

    // The report request's form made and started; the next waiting one after it.
    void MakeRequestedReport(const unsigned char* data, const std::uint32_t* lengths);
    void RequestedReportOver();
    std::deque<QByteArray> m_ReportQueue;
    bool m_ReportRunning = false;

    void BuildComponents();
    void BuildLists();
    void BuildToolBar();
    void BuildChartPage();
    void BuildPopupMenu();
    void BuildGlass();
    bool GlassEvent(QObject* watched, QEvent* event);
    QLabel* GlassRulerAt(QObject* watched) const;
    void RegisterTexts();
    void ApplyDeleteRight();
    void FormResize();
    QString Text(const char* key, const char* defaultText);
    TDurationWords DurationWords();
    bool SendMessage(const QByteArray& bytes);

    void ReceiveRecordList(const unsigned char* data, int length);
    void ReceivePatientList(const unsigned char* data, int length);
    void ReceiveTable(const unsigned char* data, int length);
    void ShowRecordCount();
    void ShowInfoLine();
    void StopForwardReplay(const QString& caption);
    bool HasRecords() const;
    QString RecordText(const char* field) const;
    QString PatientText(const char* field) const;

    // Loading (the wait of step 8 and its end).
    void BeginDataWait(std::int32_t docId);
    void AwaitDataRound(std::uint64_t wait);
    void EndDataWait(std::uint64_t wait);
    void DrawChart(int position);
    void ClearChart();
    void SetReplayStopped();
    void ImageCTGMouseDown(QMouseEvent* event);
    void ImageCTGMouseMove(QMouseEvent* event);
    void ImageCTGMouseUp(QMouseEvent* event);

    std::unique_ptr<TClientDataSet> m_CdsSearchPatient;
    std::unique_ptr<TClientDataSet> m_CdsSearchDocument;
    std::unique_ptr<TClientDataSet> m_ClientDataSetTemp;
    std::unique_ptr<TBedDocument> m_Document;
    std::unique_ptr<TBedChartDocument> m_ChartDocument;
    std::unique_ptr<TDrawDocument2> m_DrawDocument;
    std::unique_ptr<TDrawAnalgesia> m_DrawAnalgesia;
    std::unique_ptr<TChartDrag> m_Drag;
    TDataSetTableModel* m_PatientModel = nullptr;
    TDataSetTableModel* m_DocumentModel = nullptr;
    QPointer<TFrmDocSearch> m_Search;

    // The list texts of the language table, read once a reply.
    struct TListWords {
        TDurationWords Duration;
        QString Remote, Local, Upload, UnFTP, Unupload;
    };
    void ReadListWords();
    TListWords m_Words;
    TSteadyClock m_Clock;
    TDocSearchMode m_LastDocumentMode = TDocSearchMode::PatientId;
    QString m_LastDocumentText;
    int m_PatientScrollSkip = -1;
    bool m_PatientScrollAttached = true;
    bool m_DocumentScrollAttached = true;
    int m_ReplayStep = 5;
    int m_PlayState = 0;
    int m_ReplayState = 0;
    int m_SpeedIndex = -1;  // the design caption until the first click
    bool m_FullScreen = false;
    std::int64_t m_LastScrollTick = 0;
    int m_ValueLineMargin = 0;
    bool m_ValueLineTracking = false;
    // The data wait: its number (0: none), the record, the turns' length.
    std::uint64_t m_DataWait = 0;
    std::uint64_t m_DataWaitCount = 0;
    std::int32_t m_DataWaitDocId = 0;
    int m_DataWaitDots = 0;
    int m_DataWaitTurnMs = 1;
    int m_DataResends = 0;
    bool m_LoadedWhileWaiting = false;
};
