#pragma once
// The patient-document editor ("FrmDocInfo"): one window over the patient
// and document rows of a bed document, a live bed's, a stopped copy's or a
// stored record's, with its events, alarms, blood pressures, monitoring
// settings, doctor and, for labour-analgesia records, prescription and energy
// pages. The main window makes it anew for each record; the record's tables
// come through the opener's table events, the editor's own small tables
// (event dictionary, doctors, users, patient search) through replies 2/2.
#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "uClientBaseForm.h"
#include "uClientFormViews.h"
#include "uClientViews.h"
#include "uDateTime.h"
#include "uIdCardReader.h"

class QCheckBox;
class QComboBox;
class QRadioButton;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QAction;
class QMenu;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTableView;
class QKeyEvent;
class QShowEvent;
class QTimer;
class TBedDocument;
class TClientDataSet;
class TDataSetTableModel;
class IAlarmPlayer;
class TLoadingPicture;

class TFrmDocumentInfo : public TClientBaseForm, public IDocumentInfoForm, public IServerReplyReceiver {
    Q_OBJECT
public:
    // The loading waits: passes over both waits together, and the missing
    // requests again every so many passes.
    static constexpr int kWaitPasses = 4500;
    static constexpr int kResendPasses = 1500;

    explicit TFrmDocumentInfo(QWidget* owner);
    ~TFrmDocumentInfo() override;

    // IDocumentInfoForm. ShowDocument starts loading and is true when the
    // record's first request went out; the window shows, modally, once
    // ShowModal has been asked for and the record is loaded. A time-out shows
    // "系统超时，请重新操作！" and the window stays hidden.
    void SetTableCallbacks(TRecordTableCallbacks callbacks) override;
    void SetOrigin(const QString& origin) override { m_Origin = origin; }
    void SetMarked(bool marked) override { m_StopAfterSave = marked; }
    bool ShowDocument(TBedDocument* document) override;
    void ShowModal() override;
    // IServerReplyReceiver: replies 2/2.
    void ReceiveServerData(const MemNode* message) override;
    void ProcessServerReply(const unsigned char* data, int length);

    void RegisterTexts();
    void FormCreate();
    void RefreshDocInfoUI();
    void RefreshTitle();
    // Every 800 ms while the record has an auto-stop: the minutes left.
    void TimerStopMonitorTimer();
    // Requests of the editor's own tables (2/2/1, 2/2/3) and the patient search (2/2/2).
    bool RequestDocInfoTable(int kind);
    bool RequestFullTable(int table);
    bool SearchePatient(int kind, const QString& condition);
    void FillDoctorList();
    // The patient entry fields: all locked (greyed), all unlocked, name and
    // age only locked, and those still empty unlocked (after an import).
    void LockPatientFields();
    void UnlockPatientFields();
    void LockNameAndAge();
    // These fields disabled and greyed.
    void LockFields(std::initializer_list<QWidget*> fields);
    void UnlockEmptyFields();

    // Input helpers.
    void edBirthYChange();
    void edBirthMChange();
    void edBirthDChange();
    void SpinEdit1Change();
    // The name, age or gestation differ from what was loaded.
    bool IsPatientInfoChanged();

    // New ids, the unit state and the close.
    bool IsShowingDocument(const TBedDocument* document) const;
    // A new patient (10) or document (11) id: from the bed's server document
    // for a live bed, from the id table through the opener otherwise (where
    // a stored record asks for no document id).
    bool RequestNewId(int table);
    bool RelayToUnit(std::uint8_t kind, const std::uint8_t* frame, int length);
    bool BuildUnitFrame(std::uint8_t command, const std::uint8_t* payload);
    bool SendUnitState(std::uint8_t value);
    void SpeedButton1Click();
    void SetStopMonitorEvent(std::function<void(int window)> stop) override { OnStopMonitorBed = std::move(stop); }
    std::function<void(int window)> OnStopMonitorBed;
    std::uint8_t m_UnitState = 0;

    // Whose record it is: a new patient, a change, a stored patient searched
    // and taken in, the doctor (uDocumentInfoSearch.cpp).
    static constexpr int kImportPasses = 42;
    void btnNewClick();
    void btnModifyClick();
    void btnGetClick();
    void btnSearchClick();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void DBGridDbClick();
    void UseSearchedPatient();
    void Button5Click();
    // The save, its change record and notices (uDocumentInfoSave.cpp).
    static constexpr int kIdPasses = 300;
    void btnOkClick();
    void MoveToNewPatient();
    bool SendPatientAlterInfo();
    bool SendDecreaseTimes(const QString& pId);
    bool SendDecreaseOpenedPatientTimes();
    bool SendHisMonitorStart();
    // One pass of the import's wait (100 ms), of the id wait (100 ms) and the
    // second look at a blank name (200 ms); tests shorten them, never the counts.
    void SetImportPassMs(int ms) { m_ImportPassMs = ms < 1 ? 1 : ms; }
    void SetIdPassMs(int ms) { m_IdPassMs = ms < 1 ? 1 : ms; }
    void SetNameLookMs(int ms) { m_NameLookMs = ms < 1 ? 1 : ms; }
    // Called once each save ends: true when every table was handed over.
    std::function<void(bool saved)> OnSaveEnded;

    // Events page: the position and its time, adding an event, the event
    // dictionary and the event time picker.
    void EditPositionChange();
    void btnAddClick();
    void N1Click();
    // The next id after the largest, saved through the opener, shown anew.
    void AddDictionaryEntry(const QString& name);
    void DBGrid1CellClick();
    void DateTimePickerChange();
    // The picker takes the date of its displayed text and keeps its time of
    // day; false (the picker unchanged) when the text does not read.
    bool SetPickerFromText(QDateTimeEdit* picker);
    // The record's start: the document row's happen_time when there is one,
    // else the bed document's start time.
    QDateTime EventStartTime() const;

    // Alarm page: the filter lists, the filter on CdsWarn, the span checks,
    // the grid's format and sorting; the monitoring settings' auto-stop.
    void FillAlarmList();
    void Button4Click();
    void ApplyAlarmFilter();
    void ComboBox1Change() { ApplyAlarmFilter(); }
    void ComboBox2Change() { ApplyAlarmFilter(); }
    void DateTimePickerBeginExit(QDateTimeEdit* sender);
    void EditBeginTimeExit(QLineEdit* sender);
    void BtnAlterAutoStopMinutesClick();
    void CdsWarnAfterOpen();
    void DBGrid3TitleClick(int column);

    // Prescription and energy pages of a labour-analgesia bed.
    void ShowAnalgesiaSettings();
    void CheckDiagnosisOneMouseUp();
    void CheckAutoMouseUp();
    void Button6Click();
    bool SendModeMessage();
    void SendOutputRestart();
    void ExportButtonClick();
    void LoadButtonClick();
    void WritePrescriptionFile();
    void ReadPrescriptionFile();
    void Button7Click();
    bool SendEnergySetting(std::uint8_t item, int value);
    void StoreBedEnergy();
    void ReceiveEnergySetting(const unsigned char* data, int length);
    int m_PrescriptionNo = 1;
    std::uint8_t m_AutoAdjust = 0;

    // The record is loaded (the last ShowDocument ended well); Loading while it runs.
    bool Loaded() const { return m_Loaded; }
    bool Loading() const { return m_LoadRun != 0 && !m_Loaded && !m_LoadFailed; }
    bool LoadFailed() const { return m_LoadFailed; }
    // One pass of the waits in ms (2; tests shorten it, never the counts).
    void SetWaitPassMs(int ms) { m_WaitPassMs = ms < 1 ? 1 : ms; }
    // Called once each ShowDocument ends (true: loaded).
    std::function<void(bool)> OnLoaded;

    TBedDocument* BedDocument() const { return m_BedDocument; }
    TClientDataSet* CdsUser() const { return m_CdsUser.get(); }
    TClientDataSet* CdsDoctor() const { return m_CdsDoctor.get(); }
    TClientDataSet* CdsDicEvent() const { return m_CdsDicEvent.get(); }
    TClientDataSet* CdsSearchPatient() const { return m_CdsSearchPatient.get(); }
    TClientDataSet* CdsWarn() const { return m_CdsWarn.get(); }
    const std::vector<std::int32_t>& DoctorIds() const { return m_DoctorIds; }
    const QString& Origin() const { return m_Origin; }
    bool Marked() const { return m_StopAfterSave; }

    // Members the editor's parts share.
    TBedDocument* m_BedDocument = nullptr;
    bool m_CanAlterPatient = true;
    bool m_Saving = false;
    bool m_RowsAdded = false;
    QString m_EventLocalTime;
    QDateTime m_EventTime;
    std::function<bool(int kind, std::int32_t id)> OnGetDocumentTable;
    std::function<bool(int kind, TClientDataSet* dataSet)> OnSaveDataSet;
    QString m_Origin;
    bool m_StopAfterSave = false;
    QString m_DiagnosisConfigFile;
    QString m_PreName, m_PreOutpatientId, m_PreInpatientId;
    int m_PreAge = -1;
    QString m_PrePId;
    QString m_PreGestation;
    QDateTime m_PreBirthday;
    bool m_PatientTaken = false;
    bool m_Modifying = false;
    QString m_StopLabelPrefix;
    QString m_FoundPId;
    QString m_ReplacedPId;
    int m_HisResult = 0;
    QString m_ShownPId;
    bool m_HisReplyDone = false;

    // The identity-card reader (the absent one unless set): the reader's
    // port (0 when none, after "没有找到读卡器"), reading the card on it, and
    // both into EditCheckID (false when nothing was read).
    void SetIdCardReader(std::shared_ptr<IIdCardReader> reader);
    int FindIdCardReader();
    bool ReadIdCard(int port, TIdCardRecord& record);
    bool ReadKeyFromIdCard();

    // The patient from the hospital system: the query by the key in
    // EditCheckID, its answer, the stored-patient search and the merge of the
    // HIS fields into the record (new patient or the stored one it matches).
    void ReceiveHisData(const unsigned char* data, int length);
    void ButtonHisClick();
    void DecodeHisPatient(const QString& text);
    bool SendHisPatientSearch();
    // Waits for the stored-patient search and merges when it found none;
    // done runs once afterwards (not when the editor went).
    // The local input (lastMenses false) has no gestational age and keeps the last menses.
    void FindOrNewPatient(std::function<void()> done, bool alwaysBirthday = false, bool logSteps = false,
                          bool lastMenses = true);
    void CheckBoxHisClick();
    void CheckBoxAddClick();
    void LabelHisClick();
    void LabelAddClick();
    void cbBoxHISChange();
    // The queue list of the hospital system and the local input.
    void ShowHisQueueList();
    void InitHisListGrid();
    bool RequestHisQueueList();
    void DecodeHisList();
    void btnInputHisInfoClick();
    void btnCancelInputHISInfoClick();
    void btnInputLinfoClick();
    void InputLocalHisInfo();
    // HIS mode's take of the search grid's row (its Button2 and double-click):
    // the query by its identity or inpatient number, or the local input.
    void TakeSearchedPatientForHis();
    // The stored patient a kind-9 search found, bound to the record.
    void CompareHisPatient();
    // The sleeps of the query and patient waits (5 and 10 ms; the counts stay).
    void SetHisWaitSleeps(int queryMs, int patientMs);
    bool HisQueryWaiting() const { return m_HisQueryWaiting; }
    bool HisPatientWaiting() const { return m_HisFindWaiting || m_HisReloadWaiting; }
    TClientDataSet* CdsHisList() const { return m_CdsHisList.get(); }

    QString m_HisCheckId, m_HisPatientId, m_HisName, m_HisBirthday, m_HisGestationalAge, m_HisPhone,
        m_HisSocialId, m_HisOutpatientCode, m_HisInpatientCode, m_HisGp, m_HisWardBed, m_HisQueryKey;
    QString m_HisListText;
    // The "data" elements of the queue list: their string members.
    std::vector<std::map<QString, QString>> m_HisList;
    bool m_DataImported = false;

    // ---- controls, under their design names ----
    QLabel* LabelInfo;
    QLabel* LabelStopMonitor;
    QPushButton* SpeedButton1;
    TLoadingPicture* ImageLoad;
    QTimer* TimerStopMonitor;
    QTabWidget* PageControlMain;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QWidget* TabSheet3;
    QWidget* TabSheet88;
    QWidget* TabSheet66;
    QWidget* TabSheet6;
    QWidget* TabSheet7;
    QWidget* TabSheet8;
    QTabWidget* PageControl1;
    QWidget* TabSheet4;
    QWidget* TabSheet5;
    QWidget* TabSheet9;
    // TabSheet4: fields, buttons, HIS source.
    QWidget* Panel10;
    QLineEdit* edName;
    QWidget* pnlBirthday;
    QWidget* pnlAge;
    QSpinBox* edBirthday;
    QWidget* pnlBirthdate;
    QLineEdit* edBirthY;
    QLineEdit* edBirthM;
    QLineEdit* edBirthD;
    QLabel* lbMark1;
    QSpinBox* SpinEdit1;
    QComboBox* ComboBox3;
    QLineEdit* EditG;
    QLineEdit* EditP;
    QLineEdit* DBEdit1;
    QLineEdit* DBEdit2;
    QLineEdit* EditBedName;
    QLineEdit* DBEdit5;
    QLineEdit* edInpatient;
    QLineEdit* edOutpatient;
    QLabel* Label1;
    QLineEdit* DBEdit3;
    QLineEdit* edComment;
    QComboBox* ComboBox5;
    QLineEdit* EditCheckID;
    QWidget* Panel11;
    QPushButton* btnNew;
    QPushButton* btnModify;
    QPushButton* btnOk;
    QPushButton* btnGet;
    QPushButton* btnInputLinfo;
    QWidget* Panel15;
    QComboBox* cbBoxHIS;
    QPushButton* ButtonHis;
    QSplitter* Splitter1;
    QLabel* LabelHis;
    QLabel* LabelAdd;
    QCheckBox* CheckBoxHis;
    QCheckBox* CheckBoxAdd;
    QPushButton* btnLocalInfoHIS;
    // TabSheet5: patient search.
    QWidget* pnlSearch;
    QRadioButton* rdDate;
    QRadioButton* rdName;
    QRadioButton* rdOutPID;
    QRadioButton* rdInPID;
    QRadioButton* rdPhone;
    QDateTimeEdit* dtBegin;
    QDateTimeEdit* dtEnd;
    QLineEdit* edSearchName;
    QLineEdit* edSearchOutPID;
    QLineEdit* edSearchInPID;
    QLineEdit* edSearchPhone;
    QPushButton* btnSearch;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QTableView* GrdSearch;
    // TabSheet9: HIS list.
    QTableView* GrdHisList;
    QTableView* strGridHisInfoList;
    QPushButton* btnInputHisInfo;
    QPushButton* btnCancelInputHISInfo;
    // TabSheet2: events.
    QTableView* DBGrid1;
    QMenu* PopupMenuEventDic;
    QAction* N1;
    QTableView* DBGrid2;
    QLineEdit* EditEventName;
    QDateTimeEdit* DateTimePicker1;
    QSpinBox* EditPosition;
    QLabel* LabelLocalTime;
    QPushButton* btnAdd;
    // TabSheet3: alarms.
    QTableView* DBGrid3;
    QLabel* Label20;
    QLabel* Label21;
    QLabel* Label22;
    QLabel* Label23;
    QDateTimeEdit* DateTimePickerBegin;
    QDateTimeEdit* DateTimePickerEnd;
    QLineEdit* EditBeginTime;
    QLineEdit* EditEndTime;
    QComboBox* ComboBox1;
    QComboBox* ComboBox2;
    QPushButton* Button4;
    // TabSheet88: blood pressures.
    QTableView* DBGrid4;
    // TabSheet66: monitoring settings.
    QLabel* Label25;
    QSpinBox* AutoStopMinutes;
    QPushButton* BtnAlterAutoStopMinutes;
    QLabel* Label24;
    // TabSheet6: doctor.
    QComboBox* ComboBoxDoctor;
    QPushButton* Button5;
    // TabSheet7, TabSheet8: prescription and energy.
    QLabel* Label35;
    QComboBox* ComboBox4;
    QLineEdit* DiagnosisEdit;
    QCheckBox* CheckAuto;
    QCheckBox* CheckDiagnosisOne;
    QPushButton* Button6;
    QPushButton* ExportButton;
    QPushButton* LoadButton;
    QLabel* Label33;
    QLabel* Label34;
    QLabel* Label30;
    QSpinBox* EnergyRaise;
    QSpinBox* EnergyTime;
    QSpinBox* EnergyLimit;
    QPushButton* Button7;

    // The grids' models (the data sources).
    TDataSetTableModel* dsPatient;
    TDataSetTableModel* dsDocument;
    TDataSetTableModel* DsDocumentEvent;
    TDataSetTableModel* DsDocBPList;
    TDataSetTableModel* dsSearch;
    TDataSetTableModel* DsDicEvent;
    TDataSetTableModel* DsWarn;
    TDataSetTableModel* DsHis;
    TDataSetTableModel* DsHisList;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ConnectInputHelpers();
    void ConnectRecordPages();
    // Begin and End of the alarm span; false when a text does not read.
    bool AlarmSpan(TDateTime& begin, TDateTime& end) const;
    bool CheckAlarmSpan(QWidget* focusBack);
    // While a field's exit is handled, the exits its box and its focus
    // change cause in the other fields are not (they would hand the focus
    // back and forth).
    bool m_ExitHandling = false;
    void BuildComponents();
    void BuildSearchPage();
    void ConnectPatientButtons();
    // Import of a searched patient: the record without document row, and the
    // wait for a patient table asked of the opener.
    void ImportIntoNewRecord();
    void TakeSearchedRow();
    void AwaitPatientTable(std::function<void()> then);
    // The save after its checks, after the id wait, and its end.
    void SaveChecked();
    void SaveWithIds(bool haveIds);
    void SaveEnded(bool saved);
    void SaveFailedCheck(const char* key, const char* text);
    bool SaveFirstChecksPass();
    bool SaveLastChecksPass();
    void WriteRows();
    void RefreshOpenArchives(const QString& docId);
    bool SendNotice(const QByteArray& bytes);
    void BuildDocumentPage();
    void BuildOtherPages();
    // Loading: the document row, then the rest.
    bool RequestTable(int kind, std::int32_t id);
    void AwaitTables(std::uint64_t run, int step);
    bool TablesOpen(int step) const;
    void RequestMissing(int step);
    void LoadStep2(std::uint64_t run);
    void LoadEnded(std::uint64_t run, bool loaded);
    void ShowLoadedDocument();
    void ShowButtons();
    void ShowHisSource();
    void ChoosePage();
    void FillOperator();
    void LoadTable(TClientDataSet& dataSet, const unsigned char* data, int length, int from);
    bool SendRequest(const QByteArray& bytes);

    std::unique_ptr<TClientDataSet> m_CdsDicEvent;
    std::unique_ptr<TClientDataSet> m_CdsUser;
    std::unique_ptr<TClientDataSet> m_CdsDoctor;
    std::unique_ptr<TClientDataSet> m_CdsSearchPatient;
    std::unique_ptr<TClientDataSet> m_CdsWarn;
    std::unique_ptr<TClientDataSet> m_CdsHis;
    std::unique_ptr<TClientDataSet> m_CdsDocTemp;
    std::unique_ptr<TClientDataSet> m_CdsPatTemp;
    std::vector<std::int32_t> m_DoctorIds;
    void IdCardBeep();
    std::shared_ptr<IIdCardReader> m_IdCardReader = std::make_shared<TAbsentIdCardReader>();
    std::unique_ptr<IAlarmPlayer> m_IdCardBeep;
    void ClearHisFields();
    void BuildHisControls();
    void MergeHisPatient(bool alwaysBirthday, bool logSteps, bool lastMenses);
    void EndListInput();
    std::unique_ptr<TClientDataSet> m_CdsHisList;
    int m_HisQuerySleepMs = 5;
    int m_HisPatientSleepMs = 10;
    bool m_HisQueryWaiting = false;
    bool m_HisFindWaiting = false;
    bool m_HisReloadWaiting = false;

    std::uint64_t m_LoadRun = 0;
    QElapsedTimer m_WaitClock;
    int m_WaitPassMs = 2;
    std::int32_t m_LoadDocId = 0;
    std::int32_t m_LoadPId = 0;
    bool m_Loaded = false;
    bool m_LoadFailed = false;
    bool m_ShowWhenLoaded = false;
    int m_ImportPassMs = 100;
    int m_IdPassMs = 100;
    int m_NameLookMs = 200;
    // The save's own state: the identity change seen at its start and the
    // move to a new patient done once (a retried save keeps it).
    bool m_IdentityChanged = false;
    bool m_MovedToNewPatient = false;
};
