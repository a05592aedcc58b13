#pragma once
// The bed monitoring commands of the client processor: start and stop of a
// bed's record, end, start and pause of its labour-analgesia record, the
// change of bed, the automatic stop time and the copy of a running record.
// A command that takes effect in the server goes back to the clients (the
// echo); where the bed's unit controls recording, a client's request only
// goes to the unit, and the unit's report comes back from the server as the
// same command with a non-zero flag.
//
// Threads: the client link's cell thread and the server's message threads.
#include <QString>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "uBedCommandRequest.h"
#include "uBedServiceLinks.h"
#include "uClientCommandTable.h"
#include "uDateTime.h"

class CellClient;
class TBedDocumentCreate;
class TDocumentRequests;
class TMemPool;
class TServerDataModule;
class TSocketServerClient;
class TUnitCommands;
struct MemNode;

struct CHANGE_BED_INFO {
    int SourceBed = 0;
    QString DocId;
};

struct TBedCommandsOptions {
    TMemPool* Pool = nullptr;
    TBedLookup Beds;
    TServerDataModule* DataModule = nullptr;
    TDocumentRequests* Requests = nullptr;
    TBedDocumentCreate* Create = nullptr;
    TUnitCommands* Units = nullptr;
    TClearLastRealData ClearLastRealData;
    IFinalAnalysis* Analysis = nullptr;
};

class TBedCommands {
public:
    explicit TBedCommands(const TBedCommandsOptions& options);

    void SetSocketServerClient(TSocketServerClient* server) { m_Server = server; }
    void SetFinalAnalysis(IFinalAnalysis* analysis) { m_Analysis.store(analysis); }
    // DocumentCommand 11, the free-bed list.
    void SetFreeBedList(TClientHandler handler) { m_FreeBedList = std::move(handler); }
    // Commands 3/4 and 3/5 of the client processor.
    void Register(TClientCommandTable& processorCommands);

    void DoDocumentCommand(CellClient* client, MemNode* message);
    // Commands 0, 1, 5, 6, 7 and 10 as a client sends them (a null client
    // stands for the bed's unit). True when the echo went out.
    bool DoDocumentStartOver(CellClient* client, const MemNode* message);

    // The commands themselves, for a station's request and for a unit's own
    // report alike; true when the echo went out.
    [[nodiscard]] bool Carry(TBedCommandRequest request, TCommandOrigin origin);
    [[nodiscard]] bool StartRecord(int bed, TCommandOrigin origin, int flag);
    [[nodiscard]] bool StopRecord(int bed, TCommandOrigin origin, int flag);
    // The record switch of a transfer from the bed's monitor: the server's
    // own stop and start, with no echo to the stations; the new row starts at
    // the monitor's record start.
    [[nodiscard]] bool StopForTransfer(int bed);
    [[nodiscard]] bool StartForTransfer(int bed, TDateTime start);
    // Analgesia of the bed: AnalgesiaEnd, AnalgesiaStart or AnalgesiaPause.
    bool Analgesia(int bed, TBedCommand command, TCommandOrigin origin, int flag);
    void SendAutoStopTime(CellClient* client, MemNode* message);
    void SetAutoStopTime(CellClient* client, MemNode* message);
    void DoDocumentRefersh(CellClient* client, MemNode* message);
    void SendAnalgesiaPaused(int bed);

    bool HasPendingChangeBed(int bed);
    // Waits of the analgesia pause; tests may shorten them.
    void SetPauseWaitMs(int ms) { m_PauseWaitMs = ms; }

private:
    enum class TUnitRoad { Server, Analgesia, BedStatus };
    TBedDocument* Bed(int bed) const;
    TUnitRoad RoadOf(TBedDocument* doc, int flag) const;
    void SendStartStopRecord(int bed, TUnitRoad road, bool start);
    [[nodiscard]] bool Start(TBedDocument* doc, int bed, int flag);
    [[nodiscard]] bool Stop(TBedDocument* doc, int bed, int flag);
    [[nodiscard]] bool ChangeBed(TBedDocument* doc, TBedCommandRequest& request);
    [[nodiscard]] bool AnalgesiaEnd(TBedDocument* doc, int bed, int flag);
    [[nodiscard]] bool AnalgesiaStart(CellClient* client, int bed, int flag);
    [[nodiscard]] bool AnalgesiaPause(TBedDocument* doc, int bed, int flag);
    // The database part of a stop; true when the row is marked stopped.
    [[nodiscard]] bool StopDatabase(TBedDocument* doc, int bed);
    void SaveAfterStop(TBedDocument* doc, int bed);
    // The row's happen_time becomes at, or now.
    [[nodiscard]] bool MarkStarted(TBedDocument* doc, std::optional<TDateTime> at = std::nullopt);
    [[nodiscard]] bool MarkMoved(TBedDocument* doc, int bed);
    [[nodiscard]] bool Echo(const std::vector<std::uint8_t>& echo, int command);

    TMemPool* m_Pool;
    TBedLookup m_Beds;
    TServerDataModule* m_Module;
    TDocumentRequests* m_Requests;
    TBedDocumentCreate* m_Create;
    TUnitCommands* m_Units;
    TClearLastRealData m_ClearLastRealData;
    std::atomic<IFinalAnalysis*> m_Analysis;
    TClientHandler m_FreeBedList;
    TSocketServerClient* m_Server = nullptr;
    std::mutex m_PendingLock;
    std::map<int, CHANGE_BED_INFO> m_PendingChangeBed;
    std::atomic<CellClient*> m_AnalgesiaRequester{nullptr};
    int m_PauseWaitMs = 500;
};
