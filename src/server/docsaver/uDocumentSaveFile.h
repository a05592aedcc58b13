#pragma once
// Keeps the database copy of every bed that is being recorded. A worker walks
// the beds every period: on every fourth walk, and at once for a bed whose
// document id has just changed, it writes the document row, the new sample
// points, the alarm spans, the blood-pressure list and the analysis events.
// The constructor first reloads the records that were still being recorded
// when the server stopped, when it stopped recently enough.
//
// Every database connection is taken from the pool by the thread that uses
// it, for the time it is used: the recovery's on the constructing thread, the
// walk's on the worker.
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class IDocumentServer;
class TBedDocument;
class TClientDataSet;
class TCritSec;
class TLog;
class TMyThread;
class TServerConfig;
class TServerDataModule;

class TDocumentSaveFile {
public:
    static constexpr int kSavePeriodMs = 10000;
    static constexpr int kSaveStepMs = 3000;

    // baseFolder: where the folder Data is made (the current directory when
    // empty). Runs the recovery, then starts the worker.
    TDocumentSaveFile(IDocumentServer& server, TServerDataModule& dataModule, TServerConfig& config,
                      int periodMs = kSavePeriodMs, int stepMs = kSaveStepMs,
                      const std::string& baseFolder = {});
    // Stops and joins the worker first.
    ~TDocumentSaveFile();
    TDocumentSaveFile(const TDocumentSaveFile&) = delete;
    TDocumentSaveFile& operator=(const TDocumentSaveFile&) = delete;

    // One walk over the beds (the worker's work).
    void SaveDocument();
    // Saves one bed document when it is due.
    void SaveDataToDatabase(TBedDocument* doc);
    // True when the document id had changed and was written into the datasets.
    bool PropagateDocId(TBedDocument* doc);
    // Sets the field to value in every row whose text differs.
    static void SetFieldInAllRows(TClientDataSet* dataSet, const QString& fieldName, const QString& value);
    // Replaces the alarm dataset by the rows stored for the document and puts
    // the rows not yet stored back on top as pending changes. Nothing changes
    // when the stored rows cannot be read.
    [[nodiscard]] bool RebuildWarnDataSet(TBedDocument* doc);
    // Reloads the records still being recorded; run by the constructor only.
    void RecorveryDoc();

    std::uint8_t SaveRound() const { return m_SaveRound.load(); }
    int WalkCount() const { return m_WalkCount.load(); }
    const std::string& DataFolder() const { return m_DataFolder; }

private:
    [[nodiscard]] bool RecoverBed(int bed, int intervalPoints);
    [[nodiscard]] bool SaveDataSet(std::uint8_t tableId, TClientDataSet& ds, TCritSec* lock);

    std::atomic<std::uint8_t> m_SaveRound{0};  // a full save happens in the walk in which it is 3
    std::atomic<int> m_WalkCount{0};
    IDocumentServer& m_Server;
    std::string m_DataFolder;
    std::unique_ptr<TMyThread> m_Thread;
    TServerConfig& m_ServerConfig;
    TServerDataModule& m_DataModule;
    TLog* m_Log;
};
