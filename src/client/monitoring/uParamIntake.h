#pragma once
// The dispatcher's multi-parameter intake: one TParamDocument per bed 1-64,
// made on the bed's first data or status message, fed with [1,6], told of
// [1,129] and the replies [2,11]; the alarm processor walks the same
// documents. The multi-parameter views register here when they are made.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <array>
#include <memory>
#include <vector>

#include "uClientViews.h"

class IDataProcessorOwner;
class TDataProcessorUser;
class TClientBaseForm;
class TParamConfig;
class TParamDocument;
struct MemNode;

// A multi-parameter tile as the intake tells it.
class IParamTile : public IParamAlarmSlots::IView {
public:
    virtual void ReceiveServerData(const MemNode* message) = 0;
    virtual void ClearValues() = 0;
};

// A multi-parameter monitoring window as the intake tells it.
class IParamWindow : public IParamAlarmSlots::IView {
public:
    virtual TParamDocument* Document() const = 0;
    virtual void MonitorBed(TParamDocument* document) = 0;
    virtual void UnbindBed() = 0;
    virtual void ShowDisconnected() = 0;
};

// Making and removing the multi-parameter tiles (the main window's).
class IParamPlacement {
public:
    virtual ~IParamPlacement() = default;
    virtual void AddParamToPanel(int bed) = 0;
    virtual void RemoveParamFromPanel(int bed) = 0;
};

class TParamIntake : public QObject, public IParamIntake, public IParamAlarmSlots {
    Q_OBJECT
public:
    static constexpr int kMaxBed = 64;
    // The longest hold of a bed's data for its alarm list (301 x 10 ms).
    static constexpr int kWarnHoldMs = 3010;

    // Registers itself with the dispatcher (intake, alarm slots and a
    // configuration-table receiver for table 106).
    TParamIntake(TDataProcessorUser* dispatcher, IDataProcessorOwner* owner, TParamConfig* config,
                 QObject* parent = nullptr);
    ~TParamIntake() override;

    // IParamIntake
    void ProcessParamData(const MemNode* message) override;
    void ProcessParamStatus(const MemNode* message) override;
    void ProcessParamReply(const MemNode* message) override;
    // IParamAlarmSlots
    bool SlotAlarm(int slot, TSlotAlarm& state) const override;
    IView* SlotTile(int slot) const override;
    std::vector<IView*> SlotWindows(int slot) const override;

    // [2,11,1,bed,table,0,0,0,0] for the bed's document.
    void RequestParamDataset(int tableId, int bed);
    TParamDocument* Document(int bed) const;

    void SetPlacement(IParamPlacement* placement) { m_Placement = placement; }
    void RegisterParamTile(int bed, IParamTile* tile);
    void RegisterParamWindow(IParamWindow* window);
    void UnregisterParamWindow(IParamWindow* window);

private:
    bool TakeBed(const MemNode* message, int need, int at, int& bed, const char* where);
    TParamDocument* MakeDocument(int bed);
    void TakeData(TParamDocument* doc, const unsigned char* data, int length);
    // False when the message was held for the bed's alarm list.
    bool PassesWarnHold(TParamDocument* doc, int bed, const MemNode* message);
    // Asks for the bed's alarm list, at most once a hold period.
    void AskWarnList(int bed);
    // A monitoring began: its data is held once more and the list asked at once.
    void NewMonitoring(int bed);
    void ReleaseHold(int bed);
    void TakeDictionary(const MemNode* message);
    std::vector<IParamWindow*> Windows(const TParamDocument* doc) const;

    QPointer<TDataProcessorUser> m_Dispatcher;
    IDataProcessorOwner* m_Owner;
    TParamConfig* m_Config;
    IParamPlacement* m_Placement = nullptr;
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
    std::array<std::unique_ptr<TParamDocument>, kMaxBed + 1> m_Documents;
    std::array<IParamTile*, kMaxBed + 1> m_Tiles{};
    std::vector<IParamWindow*> m_Windows;
    // The hold of a bed's data until its alarm list (table 107) came: once
    // a monitoring, at most kWarnHoldMs; the held messages are taken in order.
    std::array<bool, kMaxBed + 1> m_Holding{};
    std::array<bool, kMaxBed + 1> m_HoldDone{};
    std::array<unsigned, kMaxBed + 1> m_HoldTurn{};
    std::array<std::vector<std::vector<unsigned char>>, kMaxBed + 1> m_Held;
    // When the alarm list was last asked for; invalid until the first time.
    std::array<QElapsedTimer, kMaxBed + 1> m_WarnAsked;
    // Table 101 asked for the bed's document (on its first data).
    std::array<bool, kMaxBed + 1> m_DocumentAsked{};
    long long m_Refused = 0;
};

// Makes the program's intake on the main window (which owns it) with the one
// TParamConfig, before the start-up tables are asked for; owner is the
// main window as the dispatcher's owner.
TParamIntake* InstallParamIntake(TClientBaseForm& main, IDataProcessorOwner& owner);
