#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "uClientNotices.h"
#include "uClientViews.h"
#include "uPendingRequests.h"
#include "uRepaintTimer.h"
#include "uSocketClient.h"
#include "uWindowMessage.h"

class IAlarmSound;
class IBedDocumentOwner;
class TBedDocument;
class TClientConfig;
class TMemPool;
class TSysUser;
class TWarnProcessor;
class TDispatcherWarnSource;
struct MemNode;

// What the dispatcher takes from the main window.
class IDataProcessorOwner {
public:
    virtual ~IDataProcessorOwner() = default;
    virtual TSysUser* OwnerUser() = 0;
    virtual TSocketClient* OwnerSocketClient() = 0;
    virtual TClientConfig* OwnerConfig() = 0;
    virtual TMemPool* OwnerMemPool() = 0;
    // A component of the main window by name ("FrmDocInfo"); null when none.
    virtual QObject* OwnerComponent(const QString& name) = 0;
    // The owner of the client's bed documents (window messages, texts).
    virtual IBedDocumentOwner* OwnerDocumentOwner() { return nullptr; }
    // An information box of the main window (topmost: on top of every
    // window); called with no document locked.
    virtual void ShowNotice(const QString& /*caption*/, const QString& /*text*/, bool /*topmost*/) {}
    virtual IMonitorPlacement* OwnerPlacement() { return nullptr; }
    virtual ISpeechQueue* OwnerSpeech() { return nullptr; }
    // The receiver of the alarm sound level; null when none.
    virtual IAlarmSound* OwnerAlarmSound() { return nullptr; }
    // Opens the records archive when none is open; the one that takes a report request.
    virtual IReportRequestReceiver* EnsureDocManager() { return nullptr; }
    // No form is registered for the class: logged and told on the status line, no box.
    virtual void NoticeFormNotAvailable(const QString& className) { (void)className; }
    // A bed's monitoring started again: its patient-document form goes away.
    virtual void HideDocInfoOfBed(int /*bed*/) {}
};

// The hub of every server message: device data (class 1) to the live-data
// handler, replies (class 2) to the user, the configuration and the open
// form that asked. Before login only the login and configuration replies
// pass. Also the heartbeat that watches the link.
//
// Thread contract: made, fed and ended on the main thread; its heartbeat
// thread only sends and reads the atomic counters.
class TDataProcessorUser : public QObject, public IServerMessageSink {
    Q_OBJECT
public:
    struct THeartbeat {
        int FirstDelayMs = 60000;  // after login
        int PeriodMs = 1000;
        int CloseEvery = 10;  // seconds without a reply between closes of the link
    };
    using THandler = std::function<void(const MemNode*)>;

    TDataProcessorUser(IDataProcessorOwner* owner, THeartbeat heartbeat, QObject* parent = nullptr);
    TDataProcessorUser(IDataProcessorOwner* owner, QObject* parent = nullptr)
        : TDataProcessorUser(owner, THeartbeat{}, parent) {}
    ~TDataProcessorUser() override;

    void ProcessServerMessage(MemNode* message) override;
    void ProcessDeviceData(const MemNode* message);
    void ProcessServerReply(const MemNode* message);
    void ReceiveHeartbeat() { m_HeartbeatCount.store(0); }
    // Seconds without a heartbeat reply (the alarm processor reads it).
    int HeartbeatCount() const { return m_HeartbeatCount.load(); }
    int HeartbeatsSent() const { return m_HeartbeatsSent.load(); }

    // Receivers the later parts of the client register: the tables after the
    // client configuration's, the device data after login.
    void AddTableReceiver(THandler receiver) { m_TableReceivers.push_back(std::move(receiver)); }
    void SetDeviceDataHandler(THandler handler) { m_DeviceData = std::move(handler); }

    // ---- live data (class 1) and bed replies ----
    static constexpr int kBedTableSize = 202;
    TBedDocument* BedDocument(int bed) const;
    // Views register themselves when made and leave when freed.
    void RegisterMonitorWindow(IMonitorWindow* window);
    void UnregisterMonitorWindow(IMonitorWindow* window);
    void RegisterBedTile(int bed, IBedTile* tile);
    // The change-bed table: per bed 1-201 the window waiting to take it over
    // (a pre-change); null when none. A window that goes leaves every entry.
    IChangeBedWindow* ChangeBedWindow(int bed) const;
    void SetChangeBedWindow(int bed, IChangeBedWindow* window);
    void ForgetChangeBedWindow(IChangeBedWindow* window);
    void SetParamIntake(IParamIntake* intake) { m_ParamIntake = intake; }
    void SetParamAlarmSlots(IParamAlarmSlots* source) { m_ParamAlarmSlots = source; }
    IParamAlarmSlots* ParamAlarmSlots() const { return m_ParamAlarmSlots; }
    // The requests that wait for the server; every message is offered to
    // them once it has been handled.
    TPendingRequests* PendingRequests() { return &m_Pending; }
    // Where replies for open forms go (the shell's forms); none drops them.
    void SetReplyRouter(IServerReplyRouter* router) { m_ReplyRouter = router; }

    void ProcessRealData(const MemNode* message);
    void ProcessBedStatus(const MemNode* message);
    void ProcessBedWarn(const MemNode* message);
    void ProcessUnitReply(const MemNode* message);
    void ProcessAnalgesiaData(const MemNode* message);
    void ProcessAnalgesiaPaused(const MemNode* message);
    void ProcessHistoryBlock(const MemNode* message);
    void ProcessRecordPosition(const MemNode* message);
    void ProcessReportRequest(const MemNode* message);
    void ProcessBedReply(const MemNode* message);
    void ProcessThreeAnalyseRecord(const MemNode* message);
    void RequestBedDataset(int bed, int tableId);
    void AutoStopSpeak(int bed);
    // The bed's tile shows its new values at the next repaint tick.
    void MarkTileDirty(int bed) { m_Repaint.MarkTile(bed); }
    // What the dispatcher tells the views and the placement (typed signals).
    TClientNotices* Notices() { return &m_Notices; }
    // The one timer that redraws the dirty beds' tiles and shown windows.
    TRepaintTimer* Repaint() { return &m_Repaint; }
    // The alarm processor that reads the dispatcher's beds, made and ended by
    // the main window around the dispatcher's life; null when none.
    TWarnProcessor* WarnProcessor() const { return m_WarnProcessor; }
    void SetWarnProcessor(TWarnProcessor* processor) { m_WarnProcessor = processor; }
    // The monitoring windows registered now, in number order.
    std::vector<IMonitorWindow*> MonitorWindows() const {
        std::vector<IMonitorWindow*> out;
        for (IMonitorWindow* w : m_MonitorForms)
            if (w) out.push_back(w);
        return out;
    }

private:
    friend class TDispatcherWarnSource;
    bool IsLoggedIn() const;
    void ToFirstForm(const char* className, const MemNode* message);
    void ToEveryForm(const char* className, const MemNode* message);
    void ToComponent(const char* name, const MemNode* message);
    void HeartbeatThread();
    bool PauseHeartbeat(int ms);

    bool PassesDisplayFilter(const MemNode* message) const;
    void ProcessLiveData(const MemNode* message);
    void ToStoppedWindow(const MemNode* message);
    // False (and a WARN for the first and every hundredth) for a bed outside
    // 1-201 or not allowed for the role.
    bool CheckBed(int bed, const char* where);
    bool CheckLength(const MemNode* message, int need, const char* where);
    void Refused(const char* where, const char* what, int value);
    TBedDocument* MakeBedDocument(int bed);
    // Moves the write position over a gap of 2-10 points (after the point is
    // appended) or asks for the record when more are missing.
    bool ProcessCurDots(std::uint32_t curDots, int bed);
    void RemoveBedTile(int bed);
    void TakeOverRecord(int bed, bool analgesia);
    void ProcessBedCommandEcho(const MemNode* message, TBedDocument* doc, int bed);
    // The notices of doc's replies, shown once it is no longer locked.
    void ShowBedNotices(TBedDocument* doc);
    void TakeLateDictionary(const MemNode* message);
    // Windows of the bed in number order: all, main-screen only, visible now.
    std::vector<IMonitorWindow*> BedWindows(int bed) const;
    std::vector<IMonitorWindow*> MainScreenWindows(int bed) const;
    IMonitorWindow* FirstMainScreenWindow(int bed) const;
    bool WindowExists(int no) const;
    IBedTile* Tile(int bed) const;
    // The repaint tick of one dirty bed: its tile, its windows shown now.
    void RedrawBed(int bed, const TRepaintTimer::TDirty& dirty);

    IDataProcessorOwner* m_Owner;
    THeartbeat m_Heartbeat;
    // [Login] ShowBed, ShowAnalgesia, ShowParameter when the dispatcher was made.
    bool m_ShowBed = true;
    bool m_ShowAnalgesia = true;
    bool m_ShowParameter = true;
    THandler m_DeviceData;
    std::array<std::unique_ptr<TBedDocument>, kBedTableSize> m_BedDocuments;
    std::array<IMonitorWindow*, kBedTableSize> m_MonitorForms{};
    std::array<IBedTile*, kBedTableSize> m_BedPanels{};
    std::array<IChangeBedWindow*, kBedTableSize> m_ChangeBedForms{};
    IParamIntake* m_ParamIntake = nullptr;
    IParamAlarmSlots* m_ParamAlarmSlots = nullptr;
    IServerReplyRouter* m_ReplyRouter = nullptr;
    int m_RefusedCount = 0;
    std::vector<THandler> m_TableReceivers;
    std::atomic<int> m_HeartbeatCount{0};
    std::atomic<int> m_HeartbeatsSent{0};
    std::atomic<bool> m_Running{true};
    std::mutex m_PauseLock;
    std::condition_variable m_Pause;
    std::thread m_HeartbeatThread;
    TWarnProcessor* m_WarnProcessor = nullptr;
    TPendingRequests m_Pending;
    TClientNotices m_Notices;
    TRepaintTimer m_Repaint{[this](int bed, const TRepaintTimer::TDirty& dirty) { RedrawBed(bed, dirty); }};
};
