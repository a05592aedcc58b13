#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>
#include <vector>

#include "uFrameworkTestSupport.h"
#include "uLog.h"

namespace fs = std::filesystem;
using fwtest::ReadFile;
using fwtest::TempDir;

namespace {

// Uses local time, not UTC, for a name such as log2000_01_01; its 13 characters and the terminator
// fit easily into the 32 bytes.
std::string TodayFolderName() {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char name[32];
    strftime(name, sizeof name, "log%Y_%m_%d", &local);
    return name;
}

// Goes exactly two levels deep and throws if Log holds a plain file beside its folders. The order
// of a directory_iterator is unspecified, hence the sort; within a day folder the time stamps in
// the names then put the oldest file first.
std::vector<fs::path> LogFiles(const fs::path& base) {
    std::vector<fs::path> files;
    for (auto& day : fs::directory_iterator(base / "Log"))
        for (auto& f : fs::directory_iterator(day.path())) files.push_back(f.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string AllText(const fs::path& base) {
    std::string text;
    for (auto& f : LogFiles(base)) text += ReadFile(f);
    return text;
}

}  // namespace

// 8 threads of 25,000 lines make 200,000, enough to pass the 100,000 lines of one file. A full
// buffer may drop lines, so the test balances written against dropped lines instead of demanding
// that all arrive.
TEST(Log, EightThreadsWriteTwoHundredThousandLinesIntoDayFolderFiles) {
    TempDir dir;
    constexpr int kThreads = 8;
    constexpr int kPerThread = 25000;
    long long dropped = 0;
    {
        TLog log(TLogOptions{dir.Path().string(), "app_server", 30});
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&log, t] {
                for (int i = 0; i < kPerThread; ++i)
                    log.LevelLogF(LOG_DEBUG, "CellServer::OnClientLeave", "thread %d line %d", t, i);
            });
        // All writers must have ended before the dropped count is read, or it could still grow.
        for (auto& th : threads) th.join();
        dropped = log.GetDroppedLines();
    }
    const auto files = LogFiles(dir.Path());
    ASSERT_GE(files.size(), 2u) << "a new file begins after 100,000 lines";
    const std::regex fileName(R"(s_log_\d{4}_\d{2}_\d{2}_\d{2}_\d{2}_\d{2}_\d{3}\.txt)");
    // Milliseconds carry no leading zeros: 0, 45 and 999 match, 045 does not. The final \r is
    // expected because getline removes only the \n. Group 2 is the thread and group 3 its line
    // number.
    const std::regex line(
        R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:(0|[1-9]\d{0,2})\] DEBUG:CellServer::OnClientLeave thread (\d) line (\d+)\r)");
    std::map<int, int> next;
    long long lines = 0;
    for (const auto& f : files) {
        EXPECT_EQ(f.parent_path().filename().string(), TodayFolderName());
        EXPECT_TRUE(std::regex_match(f.filename().string(), fileName)) << f;
        std::istringstream in(ReadFile(f));
        std::string text;
        while (std::getline(in, text)) {
            if (text.rfind("TLog::WriteLog", 0) == 0) continue;  // note of a full buffer
            std::smatch m;
            ASSERT_TRUE(std::regex_match(text, m, line)) << text;
            const int t = std::stoi(m[2]);
            const int i = std::stoi(m[3]);
            EXPECT_GE(i, next[t]) << "lines of one thread keep their order";
            next[t] = i + 1;
            ++lines;
        }
    }
    EXPECT_EQ(lines + dropped, kThreads * kPerThread);
    if (dropped == 0) {
        EXPECT_EQ(lines, kThreads * kPerThread);
    }
}

TEST(Log, LevelAndCategoryFiltering) {
    TempDir dir;
    struct Case {
        const char* marker;
        int threshold;
        bool active;
        int kind;  // 0 calling pattern, 1 WriteLevelLog, 2 WriteLog
        int levelOrCategory;
        const char* expected;  // "" when nothing may be written
    };
    // Rows m01 and m02 differ only in the call: threshold 6 stops a FATAL from LevelLogF but not
    // from WriteLevelLog. Rows m08 and m09 show that SetActive(false) silences WriteLog and leaves
    // LevelLogF alone. Level 9 in m10 has no name of its own and is written as NON_LEVEL.
    const Case cases[] = {
        {"m01", 6, true, 0, LOG_FATAL, ""},
        {"m02", 6, true, 1, LOG_FATAL, "FATAL:m02"},
        {"m03", 2, true, 0, LOG_DEBUG, ""},
        {"m04", 2, true, 0, LOG_INFO, "INFO:Tag::Op m04"},
        {"m05", 0, true, 0, LOG_TRACE, "TRACE:Tag::Op m05"},
        {"m06", 0, true, 2, LOG_CAT_ERROR, ""},
        {"m07", 0, true, 2, LOG_CAT_TRACE_T, "LogTraceT:m07"},
        {"m08", 0, false, 2, LOG_CAT_TRACE_T, ""},
        {"m09", 0, false, 0, LOG_WARN, "WARN:Tag::Op m09"},
        {"m10", 0, true, 1, 9, "NON_LEVEL:m10"},
    };
    {
        TLog log(TLogOptions{dir.Path().string(), "app_client", 30});
        // One logger serves all rows, so both settings are set anew for each row and nothing
        // carries over from the row before.
        for (const Case& c : cases) {
            log.SetLevel(c.threshold);
            log.SetActive(c.active);
            if (c.kind == 0) log.LevelLogF(c.levelOrCategory, "Tag::Op", "%s", c.marker);
            if (c.kind == 1) log.WriteLevelLog(c.levelOrCategory, c.marker);
            if (c.kind == 2) log.WriteLog(c.levelOrCategory, c.marker);
        }
    }
    const auto files = LogFiles(dir.Path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().rfind("c_log_", 0), 0u);
    struct stat st {};
    ASSERT_EQ(stat((dir.Path() / "Log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u) << "log folders are not for everyone";
    const std::string text = ReadFile(files[0]);
    for (const Case& c : cases) {
        // Searching from the "] " of the time stamp to the line end proves that nothing stands
        // before or after the expected text. Markers are unique, so a silent row can be checked by
        // its marker alone.
        if (*c.expected)
            EXPECT_NE(text.find(std::string("] ") + c.expected + "\r\n"), std::string::npos) << c.marker;
        else
            EXPECT_EQ(text.find(c.marker), std::string::npos) << c.marker;
    }
}

TEST(Log, PurgeRemovesOnlyOldEntriesInsideTheLogFolder) {
    TempDir dir;
    const fs::path logDir = dir.Path() / "Log";
    const fs::path outside = dir.Path() / "outside";
    fs::create_directories(logDir);
    fs::create_directories(outside / "keep");
    std::ofstream(outside / "keep" / "precious.txt") << "x";

    const auto now = fs::file_time_type::clock::now();
    const auto days = [](int n) { return std::chrono::hours(24 * n); };
    fs::create_directories(logDir / "log2000_01_01");
    std::ofstream(logDir / "log2000_01_01" / "s_log_old.txt") << "old";
    fs::create_directory_symlink(outside / "keep", logDir / "log2000_01_01" / "inner_link");
    fs::create_directories(logDir / "log_young");
    std::ofstream(logDir / "old_file.txt") << "old";
    fs::create_directory_symlink(outside, logDir / "old_link");

    // Times are set only after the folders are filled, since creating an entry renews the folder's
    // own time. With 30 days to keep, 31 must go and 29 must stay.
    fs::last_write_time(logDir / "log2000_01_01", now - days(31));
    fs::last_write_time(logDir / "log_young", now - days(29));
    fs::last_write_time(logDir / "old_file.txt", now - days(40));
    // last_write_time would follow the link and age the outside folder; AT_SYMLINK_NOFOLLOW ages
    // the link itself.
    const time_t old = time(nullptr) - 40 * 24 * 3600;
    const timespec times[2] = {{old, 0}, {old, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (logDir / "old_link").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);

    { TLog log(TLogOptions{dir.Path().string(), "app_server", 30}); }

    // symlink_status looks at the entry itself, so even a link with a lost target would count as
    // still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(logDir / "log2000_01_01")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(logDir / "old_file.txt")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(logDir / "old_link")));
    EXPECT_TRUE(fs::exists(logDir / "log_young"));
    EXPECT_TRUE(fs::exists(logDir / TodayFolderName()));
    EXPECT_EQ(ReadFile(outside / "keep" / "precious.txt"), "x") << "links are never followed";

    struct stat st {};
    ASSERT_EQ(stat((logDir / TodayFolderName()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    // This call relies on old_file.txt being gone, and log_young is empty, so the files found are
    // those of today's folder.
    const auto files = LogFiles(dir.Path());
    ASSERT_FALSE(files.empty());
    ASSERT_EQ(stat(files.back().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(Log, LineLongerThanTheFreeSpaceIsDroppedWhileShorterOnesFit) {
    TempDir dir;
    {
        TLog log(TLogOptions{dir.Path().string(), "app_server", 30});
        // The text alone is as long as the whole buffer, so with time stamp, level and line end it
        // can never fit.
        const std::string big(TLog::kLineBufferSize, 'x');
        log.WriteLevelLog(LOG_INFO, big);
        log.WriteLevelLog(LOG_INFO, "short line after");
        EXPECT_EQ(log.GetDroppedLines(), 1);
    }
    const std::string text = AllText(dir.Path());
    // Not even a cut-off piece of the long line may appear; the file gets a note about the full
    // buffer instead.
    EXPECT_EQ(text.find("xxxx"), std::string::npos);
    EXPECT_NE(text.find("INFO:short line after\r\n"), std::string::npos);
    EXPECT_NE(text.find("TLog::WriteLog 缓冲区已满!!\r\n"), std::string::npos);
}

TEST(Log, ASinkSeesEachLineAsTheFileGetsItUntilItIsTakenAway) {
    TempDir dir;
    struct TLines : ILogSink {
        std::vector<std::string> Lines;
        // Copies the text, so the lines can be compared after the logger is gone.
        void LogLine(std::string_view line) override { Lines.emplace_back(line); }
    } sink;
    {
        TLog log(TLogOptions{dir.Path().string(), "app_client", 30});
        log.LevelLogF(LOG_INFO, "Tag::Op", "before");
        log.SetSink(&sink);
        std::thread other([&log] { log.LevelLogF(LOG_WARN, "Tag::Op", "from %s", "a worker"); });
        // Joining before the next call fixes the order: the worker's line is Lines[0], "second" is
        // Lines[1].
        other.join();
        log.WriteLevelLog(LOG_ERROR, "second");
        log.SetSink(nullptr);
        log.LevelLogF(LOG_INFO, "Tag::Op", "after");
    }
    // Two of four lines: "before" came ahead of SetSink and "after" followed its removal.
    ASSERT_EQ(sink.Lines.size(), 2u);
    const std::string text = AllText(dir.Path());
    for (const std::string& line : sink.Lines) {
        EXPECT_EQ(line.find('\r'), std::string::npos) << "no line end";
        EXPECT_NE(text.find(line + "\r\n"), std::string::npos) << "the line as the file has it: " << line;
    }
    EXPECT_NE(sink.Lines[0].find("WARN:Tag::Op from a worker"), std::string::npos);
    EXPECT_NE(sink.Lines[1].find("ERROR:second"), std::string::npos);
}
