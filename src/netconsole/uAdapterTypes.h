#pragma once
// The adapter job's settings record and its time limits.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

struct AdapterParamer {
    std::uint8_t Mode = 0;       // communication mode 1..6
    std::uint8_t SubId = 0;      // sub-monitor number 0..200
    std::uint8_t DestAddr = 0;   // receive address 0..254
    std::uint8_t BaudIndex = 0;  // baud code 1..8 of mode 5
    QString PortName;            // device path of the serial port
    std::int32_t Job = 0;        // 0 set, 1 upgrade, 2 query, 3 start
    QString FileName;            // firmware file name without folder
    std::int32_t FileSize = 0;
    std::shared_ptr<const QByteArray> FileData;  // shared with the job that sends it
};

enum TAdapterJob { kJobSet = 0, kJobUpgrade = 1, kJobQuery = 2, kJobStart = 3 };

// Pauses and answer limits of a job; tests shrink them.
struct TAdapterTimings {
    int openRetryMs = 1500;
    int commandGapMs = 300;    // between the set job's commands
    int eventWaitMs = 300;     // one wait for the port event; also the end-of-job silence
    int queryRepeatMs = 1000;  // a query without report is sent again after this
    int queryRepeatPauseMs = 300;
    int noDataWarnMs = 3000;
    int headerPauseMs = 500;  // before the answer to block 0
    int headerRetryMs = 1000;
    int blockPauseMs = 300;    // before the answer to a data block
    int shortAnswerMs = 1000;  // an answer poll of 10,000
    int longAnswerMs = 3000;   // an answer poll of 100,000
    int writeLimitMs = 2000;   // a write waits this long for its bytes to leave
};
