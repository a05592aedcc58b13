/*
 * Gathers log lines in memory and lets one thread write them to dated files, so a logging call
 * does no file writing itself. AppendLine adds to m_LineBuffer under m_Lock; WriteOut swaps that
 * buffer with m_WriteBuffer under the same lock and writes after releasing it. A line that finds
 * no room is counted as dropped, and the file gets a note about it. Configure has to run before
 * the first GetInstance, which builds the single log from the options stored at that moment.
 */
#include "uLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

const char* const kLogLevelNames[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};
const char* const kLogCategoryNames[] = {"Debug", "Log",   "Warn", "Error",
                                         "Data",  "Trace", "Test", "LogTraceT"};
const char kLogBufferFullNote[] = "TLog::WriteLog 缓冲区已满!!\r\n";

std::string ProgramFolder() {
    std::error_code ec;
    // The link leads to the running program's file, so the folder does not depend on where it was
    // started; the working directory serves only if the link cannot be read.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return fs::current_path(ec).string();
    return exe.parent_path().string();
}

// Folders of the log hold personal data at TRACE: owner and group only.
void MakeLogFolder(const std::string& path) {
    ::mkdir(path.c_str(), 0750);
}

std::mutex& LogConfigMutex() {
    // Built on first use, so code that logs during static initialisation finds it ready.
    static std::mutex m;
    return m;
}
TLogOptions& LogConfig() {
    static TLogOptions options;
    return options;
}
std::atomic<TLog*> g_LogInstance{nullptr};

}  // namespace

const char* TLog::LevelName(int level) {
    return level >= 0 && level <= 5 ? kLogLevelNames[level] : "NON_LEVEL";
}

const char* TLog::CategoryName(int category) {
    return category >= 0 && category <= 7 ? kLogCategoryNames[category] : "";
}

void TLog::Configure(const TLogOptions& options) {
    std::lock_guard<std::mutex> guard(LogConfigMutex());
    LogConfig() = options;
}

TLog* TLog::GetInstance() {
    // The acquire load pairs with the release store below: a thread that sees the pointer also
    // sees a fully built log. The second load, under the mutex, keeps two threads from each
    // building one.
    TLog* log = g_LogInstance.load(std::memory_order_acquire);
    if (log) return log;
    std::lock_guard<std::mutex> guard(LogConfigMutex());
    log = g_LogInstance.load(std::memory_order_acquire);
    if (!log) {
        log = new TLog(LogConfig());
        g_LogInstance.store(log, std::memory_order_release);
        // Never destroyed, but what is buffered still reaches the file at a normal exit.
        std::atexit([] {
            if (TLog* l = g_LogInstance.load()) l->Flush();
        });
    }
    return log;
}

TLog::TLog(const TLogOptions& options)
    : m_FormatBuffer(new char[kFormatBufferSize]),
      m_LineBuffer(new char[kLineBufferSize]),
      m_WriteBuffer(new char[kLineBufferSize]) {
    m_FormatBuffer[0] = '\0';
    const std::string base = options.baseFolder.empty() ? ProgramFolder() : options.baseFolder;
    m_LogFolder = (fs::path(base) / "Log").string();
    m_Prefix = options.appTitle == "app_server" ? "s_log_" : "c_log_";
    MakeLogFolder(m_LogFolder);
    OpenFile();
    Purge(options.purgeDays);
    // Without an open file no writer thread is started.
    if (m_File) {
        m_Run = true;
        m_Writer = std::thread([this] { WriterLoop(); });
    }
}

TLog::~TLog() {
    m_Run = false;
    m_Wake.notify_all();
    // The writer must be gone before the last Flush, and the file may be closed only after that.
    if (m_Writer.joinable()) m_Writer.join();
    Flush();
    if (m_File) fclose(m_File);
    delete[] m_FormatBuffer;
    delete[] m_LineBuffer;
    delete[] m_WriteBuffer;
}

void TLog::WriteLevelLog(int level, const std::string& text) {
    AppendLine(LevelName(level), text);
}

void TLog::WriteLog(int category, const std::string& text) {
    if (!m_Active.load(std::memory_order_relaxed)) return;
    // LOG_CAT_TRACE_T is the one category that gets written; the others end here.
    if (category != LOG_CAT_TRACE_T) return;
    AppendLine(CategoryName(category), text);
}

void TLog::LevelLogF(int level, const char* tag, const char* format, ...) {
    if (GetLevel() > level) return;
    // Held until AppendLine has copied the text, because m_FormatBuffer is shared by all callers.
    // AppendLine takes the lock again, which works only because it is re-entrant.
    KV_AUTOLOCK(&m_Lock);
    va_list args;
    va_start(args, format);
    int n = vsnprintf(m_FormatBuffer, kFormatBufferSize, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the length the full text would have had, so a longer text is cut to what
    // the buffer holds before its final zero.
    if (n >= kFormatBufferSize) n = kFormatBufferSize - 1;
    AppendLine(LevelName(level), tag ? tag : "", " ",
               std::string_view(m_FormatBuffer, static_cast<size_t>(n)));
}

void TLog::AppendLine(const char* name, std::string_view a, std::string_view b, std::string_view c) {
    KV_AUTOLOCK(&m_Lock);
    try {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        if (now.tv_sec != m_CachedSecond) {
            // The date-time text changes once a second: build it once per second.
            tm local{};
            time_t sec = now.tv_sec;
            localtime_r(&sec, &local);
            strftime(m_CachedStamp, sizeof m_CachedStamp, "%Y-%m-%d %H:%M:%S", &local);
            m_CachedSecond = now.tv_sec;
        }
        char head[64];
        const int headLen = snprintf(head, sizeof head, "[%s:%ld] ", m_CachedStamp, now.tv_nsec / 1000000L);
        const size_t nameLen = strlen(name);
        // The 1 is the colon and the 2 the line end: a 26-byte head, "INFO" and 10 bytes of text
        // make 43.
        const size_t len = static_cast<size_t>(headLen) + nameLen + 1 + a.size() + b.size() + c.size() + 2;
        // A line goes in whole or not at all.
        if (static_cast<size_t>(m_Fill) + len <= static_cast<size_t>(kLineBufferSize - 1)) {
            char* p = m_LineBuffer + m_Fill;
            memcpy(p, head, static_cast<size_t>(headLen));
            p += headLen;
            memcpy(p, name, nameLen);
            p += nameLen;
            *p++ = ':';
            for (std::string_view piece : {a, b, c}) {
                if (piece.empty()) continue;
                memcpy(p, piece.data(), piece.size());
                p += piece.size();
            }
            // The sink gets the line without its line end, while m_Lock is held, and the view is
            // good only during the call. m_Fill has not moved yet, so if the sink throws, the line
            // is left out and counted as dropped.
            if (m_Sink) m_Sink->LogLine(std::string_view(m_LineBuffer + m_Fill, len - 2));
            *p++ = '\r';
            *p++ = '\n';
            m_Fill += static_cast<int>(len);
            // Wake the writer early when half the buffer is used, so bursts are not dropped.
            if (m_Fill > kLineBufferSize / 2 && !m_Kicked.exchange(true)) m_Wake.notify_one();
        } else {
            m_Dropped.fetch_add(1, std::memory_order_relaxed);
            // Asks WriteOut for one note, which covers all lines dropped until then.
            m_DropNoted = false;
        }
    } catch (...) {
        // A line that cannot be built is lost; the caller never sees an error. It
        // counts as dropped, so the writer's next note on dropped lines tells of it.
        m_Dropped.fetch_add(1, std::memory_order_relaxed);
        m_DropNoted = false;
    }
    // Dropped lines count as well. The new file is only requested here; WriteOut opens it.
    if (++m_LineCounter > kLinesPerFile - 1) {
        m_LineCounter = 0;
        m_NewFile = true;
    }
}

bool TLog::WriteOut() {
    // Keeps Flush and the writer thread from using m_WriteBuffer and m_File together. It is always
    // taken before m_Lock, so a sink, which runs under m_Lock, must not call Flush.
    std::lock_guard<std::mutex> writeGuard(m_WriteMutex);
    int count;
    bool noteDrop;
    {
        KV_AUTOLOCK(&m_Lock);
        count = m_Fill;
        if (count > 0) {
            // Only pointers change places, so callers wait equally briefly however much is
            // buffered.
            std::swap(m_LineBuffer, m_WriteBuffer);
            m_Fill = 0;
        }
        noteDrop = !m_DropNoted;
        m_DropNoted = true;
        m_Kicked = false;
    }
    if (m_File) {
        if (count > 0) fwrite(m_WriteBuffer, 1, static_cast<size_t>(count), m_File);
        if (noteDrop) fwrite(kLogBufferFullNote, 1, sizeof kLogBufferFullNote - 1, m_File);
        if (count > 0 || noteDrop) fflush(m_File);
    }
    // Done after the write, so lines already taken still go into the old file.
    if (m_NewFile.exchange(false)) OpenFile();
    return count > 0;
}

void TLog::SetSink(ILogSink* sink) {
    KV_AUTOLOCK(&m_Lock);
    m_Sink = sink;
}

void TLog::Flush() {
    WriteOut();
}

void TLog::WriterLoop() {
    while (m_Run.load()) {
        if (!WriteOut()) {
            std::unique_lock<std::mutex> lock(m_WakeMutex);
            // AppendLine notifies without holding m_WakeMutex, so a wake-up can be missed; the 100
            // ms limit bounds that delay and also gets small amounts written.
            m_Wake.wait_for(lock, std::chrono::milliseconds(100),
                            [this] { return !m_Run.load() || m_Kicked.load(); });
        }
    }
}

void TLog::OpenFile() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    time_t sec = now.tv_sec;
    localtime_r(&sec, &local);
    char day[32];
    strftime(day, sizeof day, "log%Y_%m_%d", &local);
    char moment[48];
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y_%m_%d_%H_%M_%S", &local);
    snprintf(moment, sizeof moment, "%s_%03ld", stamp, now.tv_nsec / 1000000L);

    MakeLogFolder(m_LogFolder);
    const std::string folder = (fs::path(m_LogFolder) / day).string();
    MakeLogFolder(folder);
    const std::string name = (fs::path(folder) / (m_Prefix + moment + ".txt")).string();
    // O_NOFOLLOW refuses a symbolic link under this name, and O_CLOEXEC keeps the descriptor out
    // of programs started from here.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0640);
    FILE* file = fd >= 0 ? fdopen(fd, "a+") : nullptr;
    if (!file) {
        // When fdopen fails, the descriptor still belongs to this function.
        if (fd >= 0) ::close(fd);
        return;  // keep writing into the previous file rather than losing lines
    }
    if (m_File) fclose(m_File);
    m_File = file;
    m_FileName = name;
}

void TLog::Purge(int days) {
    if (days <= 0) return;
    struct stat st {};
    // A Log folder that is a symbolic link is not ours to clean.
    if (::lstat(m_LogFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    // 7 days put the limit 604800 seconds before now.
    const time_t cutoff = time(nullptr) - static_cast<time_t>(days) * 24 * 3600;
    std::error_code ec;
    for (fs::directory_iterator it(m_LogFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        if (::lstat(entry.c_str(), &st) != 0) continue;
        // Age is the entry's own modification time; its name plays no part, so anything old enough
        // in the Log folder is removed.
        if (st.st_mtime >= cutoff) continue;
        // A separate error code, because the loop ends on ec and one entry that cannot be removed
        // should not stop the rest.
        std::error_code removeError;
        // remove_all removes a link itself, never what it points to.
        fs::remove_all(entry, removeError);
    }
}
