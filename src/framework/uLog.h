#pragma once
// Threads: any thread writes lines; one writer thread moves them to the
// file. m_Lock guards the format buffer, the line buffer and the sink, and is
// re-entrant so a caller may hold it around formatting and writing (the sink
// is called under it); m_WriteMutex lets one writer (the writer thread or a
// Flush) at the file and is taken before m_Lock.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "uCritSec.h"

// Log levels (index = level). The server's threshold setting runs 0..6; at 6
// (LOG_CLOSE) no level line passes the callers' test.
enum TLogLevel {
    LOG_TRACE = 0,  // the only level that may carry personal data (names, numbers, HIS answers)
    LOG_DEBUG = 1,
    LOG_INFO = 2,
    LOG_WARN = 3,
    LOG_ERROR = 4,
    LOG_FATAL = 5,
    LOG_CLOSE = 6,
};

// Categories of the category log; only LOG_CAT_TRACE_T ("LogTraceT") reaches the file.
enum TLogCategory {
    LOG_CAT_DEBUG = 0,
    LOG_CAT_LOG = 1,
    LOG_CAT_WARN = 2,
    LOG_CAT_ERROR = 3,
    LOG_CAT_DATA = 4,
    LOG_CAT_TRACE = 5,
    LOG_CAT_TEST = 6,
    LOG_CAT_TRACE_T = 7,
};

// A view of the log: receives every line as it is added. Called on the
// logging thread with the logger's lock held, so it must return at once and
// must not log.
class ILogSink {
public:
    virtual ~ILogSink() = default;
    // One whole line without its line end.
    virtual void LogLine(std::string_view line) = 0;
};

struct TLogOptions {
    // Folder that holds `Log/`; empty means the folder of the running program.
    std::string baseFolder;
    // "app_server" names files s_log_..., anything else c_log_...
    std::string appTitle;
    int purgeDays = 30;
};

// The process's single logger. Any thread appends a line to an in-memory
// buffer under one lock; a writer thread moves the buffer to
// Log/log<yyyy_mm_dd>/<s|c>_log_<yyyy_mm_dd_hh_mm_ss_zzz>.txt, beginning a new
// file at start and after every 100,000 lines.
class TLog {
public:
    static constexpr int kFormatBufferSize = 102400;
    static constexpr int kLineBufferSize = 1048576;
    static constexpr int kLinesPerFile = 100000;

    // Creates the process logger on first use with the options of Configure
    // (or the defaults) and returns it; it lives until the process ends.
    static TLog* GetInstance();
    // Options for the process logger; has effect only before its first use.
    static void Configure(const TLogOptions& options);

    // A logger of its own (tests, tools); the destructor writes out what is buffered.
    explicit TLog(const TLogOptions& options);
    ~TLog();
    TLog(const TLog&) = delete;
    TLog& operator=(const TLog&) = delete;

    void SetActive(bool active) { m_Active.store(active, std::memory_order_relaxed); }
    bool IsActive() const { return m_Active.load(std::memory_order_relaxed); }
    void SetLevel(int level) { m_Level.store(level, std::memory_order_relaxed); }
    int GetLevel() const { return m_Level.load(std::memory_order_relaxed); }

    // The lock that guards the format buffer; re-entrant, so a caller holds it
    // while formatting and then calls WriteLevelLog.
    TCritSec* GetLock() { return &m_Lock; }
    // The shared format buffer of kFormatBufferSize bytes; use only under GetLock().
    char* GetBuffer() { return m_FormatBuffer; }

    // One level line; does not test the threshold.
    void WriteLevelLog(int level, const std::string& text);
    // One category line, only when active and the category is LOG_CAT_TRACE_T.
    void WriteLog(int category, const std::string& text);

    // The level-log calling pattern: nothing when the threshold is above `level`;
    // else formats into the shared buffer and writes "<tag> <message>".
    void LevelLogF(int level, const char* tag, const char* format, ...) __attribute__((format(printf, 4, 5)));

    // Writes out everything buffered now (normally the writer does this every cycle).
    void Flush();

    // The view that gets every line from now on; null for none. Once the call
    // returns, a sink set before gets no further line.
    void SetSink(ILogSink* sink);

    std::string GetLogFolder() const { return m_LogFolder; }
    // Lines dropped because the line buffer was full.
    long long GetDroppedLines() const { return m_Dropped.load(std::memory_order_relaxed); }

    static const char* LevelName(int level);
    static const char* CategoryName(int category);

private:
    void AppendLine(const char* name, std::string_view a, std::string_view b = {}, std::string_view c = {});
    void OpenFile();
    void Purge(int days);
    void WriterLoop();
    bool WriteOut();

    std::atomic<bool> m_Active{true};
    int m_LineCounter = 0;
    std::string m_LogFolder;  // <base>/Log
    std::string m_FileName;
    std::string m_Prefix;
    TCritSec m_Lock;
    ILogSink* m_Sink = nullptr;  // under m_Lock
    std::atomic<bool> m_Run{false};
    std::atomic<int> m_Level{0};
    char* m_FormatBuffer;
    char* m_LineBuffer;   // A: filled by callers
    char* m_WriteBuffer;  // B: written out by the writer
    int m_Fill = 0;
    std::atomic<bool> m_NewFile{false};
    std::atomic<bool> m_Kicked{false};
    std::atomic<long long> m_Dropped{0};
    bool m_DropNoted = true;
    FILE* m_File = nullptr;
    std::mutex m_WriteMutex;  // one writer of the file at a time (writer thread, Flush)
    std::mutex m_WakeMutex;
    std::condition_variable m_Wake;
    std::thread m_Writer;
    long long m_CachedSecond = -1;
    char m_CachedStamp[32] = {};
};

// Level log through the process logger; arguments are not evaluated when the
// threshold is above the level.
#define KV_LOG(level, tag, ...)                                                            \
    do {                                                                                   \
        TLog* kvLog_ = TLog::GetInstance();                                                \
        if (kvLog_->GetLevel() <= (level)) kvLog_->LevelLogF((level), (tag), __VA_ARGS__); \
    } while (0)
#define KV_LOG_TRACE(tag, ...) KV_LOG(LOG_TRACE, tag, __VA_ARGS__)
#define KV_LOG_DEBUG(tag, ...) KV_LOG(LOG_DEBUG, tag, __VA_ARGS__)
#define KV_LOG_INFO(tag, ...) KV_LOG(LOG_INFO, tag, __VA_ARGS__)
#define KV_LOG_WARN(tag, ...) KV_LOG(LOG_WARN, tag, __VA_ARGS__)
#define KV_LOG_ERROR(tag, ...) KV_LOG(LOG_ERROR, tag, __VA_ARGS__)
#define KV_LOG_FATAL(tag, ...) KV_LOG(LOG_FATAL, tag, __VA_ARGS__)
