#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "uClientFormViews.h"
#include "uMainBaseForm.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPlainTextEdit;
class QStatusBar;
class QTabWidget;
class QTimer;
class QUrl;
class TActionList;
class TAlarmAnnunciator;
class TAudioVolumeControl;
class TFrmOffLineAlarm;
class IAlarmPlayer;
class TSpeakThread;
class TBedDocument;
class TClientDataSet;
class TGroupBar;
class TParamDocument;
class TMonitorPlacement;
class TLogView;

// The client's main window: the only form made at start and the frame of
// everything the ward sees. It covers the work area of its screen: the
// monitoring and form pages, one side panel of tiles, search bar and menus,
// and a status bar for notices. Forms of other subsystems come through the
// form registry.
class TFrmClientMain : public TMainBaseForm, public IUnfiledRecords {
    Q_OBJECT
public:
    static constexpr int kMaxUnfiled = 402;
    static constexpr int kNoticeMs = 10000;

    explicit TFrmClientMain(QWidget* owner = nullptr);
    ~TFrmClientMain() override;

    // The login dialog, then the name saved, the configuration tables and
    // the user's rights; loaded(true) once they are in. loaded(false), before
    // LoginAndLoad returns, when nobody logged in: the program ends.
    void LoginAndLoad(std::function<void(bool loaded)> loaded);

    // The form of that class name found and brought forward.
    bool ShowChildForm(const QString& className);
    // Opens (or brings forward) a registered form in the page; the notice
    // when nobody registered the class. The form, or null.
    QWidget* OpenFormInPage(const QString& className, QWidget* page, const QString& caption);
    // A view or form nobody registered: a WARN naming the class and the
    // notice in the status bar with the command's caption (else the class).
    void FormNotAvailable(const QString& className, const QString& caption = QString());
    // The notice alone (the caller logged the missing class once already).
    void NoticeNotAvailable(const QString& what);
    // The opener of addresses (the update folder); QDesktopServices by default.
    void SetUrlOpener(std::function<void(const QUrl&)> opener) { m_UrlOpener = std::move(opener); }
    // The update folder's address: no password, the FTP program asks for it.
    QString UpdateAddress() const;
    // The object name of a menu bar's entry of an action: "<bar>_<action>".
    static QString MenuEntryName(const QString& bar, const QString& action);

    TMonitorPlacement* Placement() const { return m_Placement.get(); }
    IMonitorPlacement* OwnerPlacement() override;
    // Makes the records archive when none is open and runs its default search.
    IReportRequestReceiver* EnsureDocManager() override;
    void NoticeFormNotAvailable(const QString& className) override { FormNotAvailable(className); }
    void actDocManagerExecute();

    // ---- the patient-document form and the monitoring windows ----
    // Shows the patient-document form of the document modally.
    void OpenDocInfo(TBedDocument* document) override;
    // Makes the form for the document and loads it without showing it.
    bool ReopenDocInfo(TBedDocument* document);
    void ShowDocInfo();
    void MarkDocInfoForm();
    void StopMonitorBed(int window);
    bool IsDocumentMonitored(qint64 docId) const;
    void ClearBedPanel(int bed);
    void HideDocInfoOfBed(int bed) override;
    void OpenParamInfo(TParamDocument* document);
    QWidget* DocInfoForm() const { return m_DocInfoForm; }
    QWidget* ParamInfoForm() const { return m_ParamInfoForm; }
    QWidget* SecondScreenForm() const { return m_SecondScreenForm; }
    // With two screens or more (first showing): the second-screen form on the
    // second screen's work area, its PanelMonitor laid out with MonitorCount2.
    void MakeSecondScreen();
    // The form's table callbacks: requests [2,3,1], [2,3,2], [2,9,1], [2,9,2],
    // [2,11,1], [2,11,2]. A save is a success only when its change set went out.
    [[nodiscard]] bool LoadDocumentTable(int tableId, std::int32_t key);
    [[nodiscard]] bool SaveDocumentTable(int tableId, TClientDataSet* dataSet);
    [[nodiscard]] bool LoadStoppedTable(int tableId, std::int32_t key);
    [[nodiscard]] bool SaveStoppedTable(int tableId, TClientDataSet* dataSet);
    [[nodiscard]] bool LoadParamTable(int tableId, std::int32_t key);
    [[nodiscard]] bool SaveParamTable(int tableId, TClientDataSet* dataSet);
    // Messages 32876 and 32877: the open maintenance forms reload their tables.
    void RefreshDeviceForm();
    void ReloadEventDictionary();

    // Exit with the check for unfiled records.
    void actCloseExecute();
    const std::vector<TBedDocument*>& UnfiledDocuments() const override { return m_UnfiledDocuments; }
    // Bed search of one side's bar (0 fetal, 1 analgesia).
    void SearchBed(int side);
    void SearchPictureLeft(int side);
    int SearchPictureTag(int side) const;

    // ---- alarm sound, pause, mute and test (message 32871) ----
    // The annunciator's; the controls show what it tells.
    void PlayAlarmSound(int level);
    void MediaPlayer1Notify();
    void TimerAlarmSpanTimer();
    void actAlarmPauseExecute();
    void TimerAlarmPauseTimer();
    void actAlarmMuteExecute();
    void RefreshAlarmStatus();
    // The low sound and the windows' alarm panels flashed once; while the
    // alarm system cannot sound it says so instead.
    void actAlarmTestExecute();
    // The master-volume floor again (message 1025).
    void CheckVolume();
    TAlarmAnnunciator* Annunciator() const { return m_Annunciator; }
    IAlarmPlayer* AlarmPlayer() const;
    TAudioVolumeControl* AudioVolume() const;
    IAlarmSound* OwnerAlarmSound() override;
    // The red notice that stays while the alarm system cannot sound.
    QLabel* AlarmSoundNotice() const { return m_AlarmSoundNotice; }
    // The offline alarm window while the server stays silent; null otherwise.
    TFrmOffLineAlarm* OfflineWindow() const { return m_OfflineWindow.get(); }
    // The speech thread, made on the first announcement.
    ISpeechQueue* OwnerSpeech() override;

    void PM4Click();
    // The log view on and off: shown, it gets every line of the log.
    void actDisplayLogExecute();
    // Message 1000: a closed window or an emptied page is freed.
    void MonitorRelease(int which);
    // [Login] ShowBed, ShowAnalgesia, ShowParameter: the pages of the kinds
    // not shown go; the first kind shown is the page shown.
    void ApplyShowFilters();
    void TimerDisplayBottomMonitorTimer();
    void TimerUpdateCTGTimer();
    void PageControlMainChange();

    QFrame* Panel1;
    QWidget* Panel2;
    QTabWidget* PageControlMain;
    QWidget* TabSheetConfig;
    QWidget* TabSheetMain;
    QWidget* TabSheetSecond;
    QWidget* TabSheetDocumentInfo;
    QWidget* TabSheetAnalgesia;
    QWidget* TabSheetDocManage;
    QWidget* TabSheetParamMonitor;
    QWidget* TabSheetParamManager;
    QWidget* TabSheetParamConfig;
    QPlainTextEdit* Memo1;
    QWidget* PanelMonitorForm0;
    QWidget* PanelAnalgesiaForm0;
    QWidget* PanelParamMonitor0;
    QWidget* PanelMonitorSecond;
    QWidget* PM4;
    QWidget* PanelBed;
    QWidget* PanelAnalgesia;
    QWidget* PanelParam;
    TGroupBar* RzGroupBar1;
    TGroupBar* RzGroupBarAnalgesia;
    TGroupBar* RzGroupBarParam;
    QLineEdit* edtSearch;
    QLineEdit* edtSearch1;
    QComboBox* ComboBox1;
    QComboBox* ComboBox2;
    QLabel* ImageSearch;
    QLabel* ImageSearch1;
    QMenuBar* ActionMainMenuBar1;
    QMenuBar* ActionMainMenuBar2;
    QMenuBar* ActionMainMenuBar3;
    QStatusBar* StatusBar;
    QWidget* PanelWarnStatus;
    QLabel* Image1;
    QLabel* Label1;
    QWidget* PanelWarnStatus1;
    QLabel* Image2;
    QLabel* Label2;
    QTimer* TimerAlarmPause;
    QTimer* TimerAlarmSpan;
    QTimer* TimerDisplayBottomMonitor;
    QTimer* TimerUpdateCTG;
    QTimer* TimerAddBedToMonitor;
    QTimer* TimerAutoClose;
    TActionList* ActionList;   // rights apply
    TActionList* ActionList2;  // never restricted

protected:
    void Dispatch(TMessage& message) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The rest of the start once the configuration tables came (or not).
    void LoadAfterTables();
    void BuildPages();
    void BuildSidePanels();
    void BuildMenus();
    void BindCommands();
    void RegisterTexts();
    void FormCreate();
    void FormShow();
    void LoadDeviceGroups();
    void SwitchSidePanel();
    // The charts of the windows on the shown page of the kind fit their tiles again.
    void RefreshPageWindows(int kind);
    // The windows on the page's panels whose names begin with one of the prefixes.
    static std::vector<QWidget*> PanelWindows(const QWidget* page,
                                              std::initializer_list<const char*> prefixes);
    [[nodiscard]] bool SendRequest(unsigned char command, unsigned char sub);
    // One message from the packet allocator, given back after sending.
    [[nodiscard]] bool SendBytes(const QByteArray& bytes);
    // header followed by the dataset's packed change set; true when nothing
    // was to send or it went out.
    [[nodiscard]] bool SendChangeSet(QByteArray header, TClientDataSet* dataSet);
    QWidget* MakeDocInfoForm(TBedDocument* document);
    // The records archive on its page, made when none is open, after its default search.
    QWidget* OpenDocManager();
    QAction* Action(const char* name) const;
    void SetSearchPicture(int side, const char* file, int tag);
    void BuildAlarmControls();
    void AlarmVolumeFloor();
    void CheckAlarmSoundsAtStart();
    void WatchOfflineAlarm();
    void ShowOfflineAlarm(bool offline);
    void PlayStartSound();
    void SetEntryPicture(const char* action, int index);
    // A new level ends the user's mute or pause: the ward hears it.
    void EndUserSilence();
    void ShowPauseLeft(int seconds);
    void EndPause();
    void ShowAlarmSoundState();
    QString AlarmSoundProblem();

    TAlarmAnnunciator* m_Annunciator = nullptr;
    QLabel* m_AlarmSoundNotice = nullptr;
    std::unique_ptr<TFrmOffLineAlarm> m_OfflineWindow;
    std::unique_ptr<TSpeakThread> m_SpeakThread;

    std::unique_ptr<TMonitorPlacement> m_Placement;
    std::unique_ptr<TLogView> m_LogView;
    std::vector<TBedDocument*> m_UnfiledDocuments;
    struct THit {
        int Window;
        TBedDocument* Document;
    };
    std::vector<THit> m_SearchHits;
    int m_NextHit = 0;
    int m_LastHitWindow = 0;
    bool m_Shown = false;
    bool m_Closing = false;
    std::function<void(const QUrl&)> m_UrlOpener;
    QPointer<QWidget> m_DocManager;
    QPointer<QWidget> m_ParamManager;
    QPointer<QWidget> m_ParamInfoForm;
    TParamDocument* m_ParamInfoDocument = nullptr;
    QPointer<QWidget> m_DocInfoForm;
    TBedDocument* m_DocInfoDocument = nullptr;
    bool m_DocInfoBusy = false;
    QPointer<QWidget> m_SecondScreenForm;
};
