/*
 * Sends the process log of a test run into a temporary folder and reads it back as text or as a
 * byte count. LogIntoTempFolder only registers the environment; the folder is made when gtest sets
 * it up before the first test, so the call must come before RUN_ALL_TESTS.
 */
#include "uLogCapture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "uLog.h"

namespace kvtest {
namespace {

class TLogFolderEnvironment : public ::testing::Environment {
public:
    explicit TLogFolderEnvironment(int level) : m_Level(level) {}
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kv_testlog_XXXXXX").string();
        // mkdtemp fills in the X characters in place, so pattern then holds the real path. On
        // failure the root stays empty, and TearDown removes nothing.
        m_Root = ::mkdtemp(pattern.data()) ? pattern : std::string();
        ASSERT_FALSE(m_Root.empty()) << "no temporary log folder";
        TLogOptions options;
        options.baseFolder = m_Root;
        options.appTitle = "app_server";
        TLog::Configure(options);
        TLog::GetInstance()->SetLevel(m_Level);
    }
    void TearDown() override {
        std::error_code ec;
        // Setting KV_KEEP_LOG to any value, even an empty one, keeps the folder.
        if (!m_Root.empty() && !std::getenv("KV_KEEP_LOG")) std::filesystem::remove_all(m_Root, ec);
    }

private:
    int m_Level;
    std::string m_Root;
};

template <typename TVisit>
void VisitLogFiles(TVisit visit) {
    TLog::GetInstance()->Flush();
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(TLog::GetInstance()->GetLogFolder(), ec), end;
         !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) visit(it->path());
}

}  // namespace

const void* LogIntoTempFolder(int level) {
    // gtest takes ownership of the environment and deletes it, so it must come from new.
    return ::testing::AddGlobalTestEnvironment(new TLogFolderEnvironment(level));
}

std::string CapturedLogText() {
    std::string all;
    VisitLogFiles([&all](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        all += text.str();
    });
    return all;
}

unsigned long long CapturedLogBytes() {
    unsigned long long bytes = 0;
    VisitLogFiles([&bytes](const std::filesystem::path& path) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        // On an error file_size returns the largest value of its type, which must not enter the
        // sum.
        if (!ec) bytes += size;
    });
    return bytes;
}

}  // namespace kvtest
