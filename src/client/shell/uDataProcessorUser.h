#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "uSocketClient.h"

class TClientConfig;
class TMemPool;
class TSysUser;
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
};

// A form that takes server replies: the whole message, on the main thread.
class IServerReplyReceiver {
public:
    virtual ~IServerReplyReceiver() = default;
    virtual void ReceiveServerData(const MemNode* message) = 0;
};

// The hub of every server message: device data (class 1) to the live-data
// handler, replies (class 2) to the user, the configuration and the open
// form that asked. Before login only the login and configuration replies
// pass. Also the heartbeat that watches the link.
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

private:
    bool IsLoggedIn() const;
    void ToFirstForm(const char* className, const MemNode* message);
    void ToEveryForm(const char* className, const MemNode* message);
    void ToComponent(const char* name, const MemNode* message);
    void HeartbeatThread();
    bool PauseHeartbeat(int ms);

    bool PassesDisplayFilter(const MemNode* message) const;

    IDataProcessorOwner* m_Owner;
    THeartbeat m_Heartbeat;
    // [Login] ShowBed, ShowAnalgesia, ShowParameter when the dispatcher was made.
    bool m_ShowBed = true;
    bool m_ShowAnalgesia = true;
    bool m_ShowParameter = true;
    THandler m_DeviceData;
    std::vector<THandler> m_TableReceivers;
    std::atomic<int> m_HeartbeatCount{0};
    std::atomic<int> m_HeartbeatsSent{0};
    std::atomic<bool> m_Running{true};
    std::mutex m_PauseLock;
    std::condition_variable m_Pause;
    std::thread m_HeartbeatThread;
};
