#pragma once
// The server's exchange with the outside web service (HIS and the cloud
// pregnancy-care service): the two pollers' runs (patients, cloud records,
// version, queued report requests, HIS queue list; heartbeat and web status
// to the clients), the import of patients and cloud records, the clients'
// report uploads and HIS queries (command 20), the report requests for
// queued cloud records and the free-bed list.
//
// Threads: the poller runs come from the client processor's two web poller
// threads, the command handlers from the client socket server's cell thread.
// Each run and request makes its own HTTP client; what they share (version
// flag, HIS list cache) sits under m_Lock.
#include <atomic>
#include <cstdint>
#include <string>

#include "uCritSec.h"
#include "uWebServiceLinks.h"

namespace Json {
class Value;
}
class CellClient;
class TClientCommandTable;
class TDbConnection;
class TMemPool;
class TServerDataModule;
class TWebStatus;
struct MemNode;

struct TWebExchangeOptions {
    TMemPool* Pool = nullptr;
    TServerDataModule* DataModule = nullptr;
    TWebStatus* Status = nullptr;
    TWebSettingsSnapshot Settings;
    std::function<std::string()> VersionText;
    std::function<int()> ClientCount;
    TWebBedLookup Beds;
    // Holds UpdateFile/FTP/ (reports put by the clients) and UploadPDF/.
    std::string ProgramFolder;
};

class TWebExchange {
public:
    static constexpr int kChunkPoints = 150;
    static constexpr std::int64_t kMaxReportBytes = 32ll * 1024 * 1024;
    static constexpr int kLastBed = 201;

    explicit TWebExchange(const TWebExchangeOptions& options);
    TWebExchange(const TWebExchange&) = delete;
    TWebExchange& operator=(const TWebExchange&) = delete;

    // Attached once the client listener is open; null detaches.
    void SetClientLink(IWebClientLink* link) { m_Link.store(link); }
    // [2, 20, *] to ProcessHisData.
    void Register(TClientCommandTable& commands);

    // Poller runs.
    void OnWebDataTimer();
    void OnWebHeartTimer();
    static int DecodeVersionResult(const std::string& answer);
    static std::uint8_t DecodeHeartResult(const std::string& answer);

    // Patient and cloud record import.
    void DecodeInfo(const std::string& answer);
    void SubDataStr(const std::string& answer);
    void DecodeData(const std::string& record);
    bool FindPatientByPhone(const std::string& phone);
    bool FindPatientByNameBirthday(const std::string& name, const std::string& birthday);
    std::string GetPatientIdByPhone(const std::string& phone);
    int IncPatientTimesByPhone(const std::string& phone);

    // Text helpers of the import.
    static void ResolveDateTime(const std::string& text, int years, std::string& result);
    // Seconds by which a lies after b; throws std::invalid_argument for a text that is no date-time.
    static long long CompareDateTime(const std::string& a, const std::string& b);
    static std::string GetPointDateTime(const std::string& start, int index);
    static std::string GetPointOffsetText(int index);

    // Client requests of command 20, and the giving of waiting cloud records to a new patient.
    void ProcessHisData(CellClient* client, MemNode* message);
    void LinkRemoteDocuments(TDbConnection* connection, const std::string& phone, const std::string& pId);

    // Report requests for the queued cloud records, and the free-bed list.
    void SendDocumentsToUpload();
    void DoFreeBedList(CellClient* client, MemNode* message);

    // A copy of the HIS list cache, waiting while it is being replaced (at most 300 x 10 ms).
    std::string CopyHisList();
    bool VersionDue() const { return m_VersionDue.load(); }

private:
    TWebExchangeSettings Snapshot() const;
    void SendStatus(std::uint8_t status);
    void SendAnswer(CellClient* client, const unsigned char* head, int headLength, const std::string& utf8);
    void ReportUpload(CellClient* client, const MemNode* message);
    void HisQuery(CellClient* client, const MemNode* message);
    void HisList(CellClient* client, const MemNode* message);
    void MonitoringStart(const MemNode* message);
    void StoreCloudHead(TDbConnection& connection, const std::string& docId, const Json::Value& head,
                        int points);
    void StoreCloudPoints(TDbConnection& connection, const std::string& docId, const std::string& start,
                          const std::string& list, int points);

    TWebExchangeOptions m_Options;
    std::atomic<IWebClientLink*> m_Link{nullptr};
    std::atomic<bool> m_VersionDue{true};
    TCritSec m_Lock;
    std::string m_HisList;  // under m_Lock
    std::atomic<bool> m_HisListBusy{false};
    std::atomic<bool> m_BigRecordWarned{false};
    // FHR1, FHR2, TOCO, marks: the web data poller's thread only.
    unsigned char m_CloudChannels[4][kChunkPoints] = {};
};
