#include "uToolsTestSupport.h"

#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <fstream>
#include <sstream>

#include "uLog.h"
#include "uProcesses.h"

namespace toolstest {

namespace fs = std::filesystem;

void CopyProgram(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    // Overwriting lets a second UseStatusScript call replace the script of the first.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // The mode is set outright, so a script whose source lacks the execute bits can still be run.
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

fs::path StandInServerProgram() {
    return KV_STANDIN_SERVER;
}
fs::path FakeRefresherProgram() {
    return KV_FAKE_REFRESHER;
}
fs::path StatusScriptFake(const std::string& kind) {
    return fs::path(KV_TOOLS_SUPPORT_DIR) / "scripts" / ("mysqlStatus-" + kind + ".sh");
}

// A folder without the file gives an empty list, and reading ends at the first pair that does not
// parse.
std::vector<TStandInStart> StandInStarts(const fs::path& folder) {
    std::vector<TStandInStart> starts;
    std::ifstream in(folder / "standin.pids");
    TStandInStart s{};
    while (in >> s.Pid >> s.StartNs) starts.push_back(s);
    return starts;
}

std::vector<long long> RefresherMarks(const fs::path& folder) {
    std::vector<long long> marks;
    std::ifstream in(folder / "Refresher.marker");
    long long ns = 0;
    while (in >> ns) marks.push_back(ns);
    return marks;
}

void StopStandIns(const fs::path& folder) {
    std::vector<pid_t> pids;
    const auto running = FindProcesses((folder / "CMX730T_Server").string());
    for (const auto& s : StandInStarts(folder))
        for (pid_t pid : running)
            if (pid == s.Pid) pids.push_back(pid);
    StopProcesses(pids, std::chrono::milliseconds(0));
}

void StartToolProgram(QProcess& process, const fs::path& built, const fs::path& folder) {
    const fs::path program = folder / built.filename();
    CopyProgram(built, program);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(QString::fromStdString(program.string()), {});
}

std::string LogText() {
    TLog::GetInstance()->Flush();
    std::string text;
    std::error_code ec;
    // With the error code, a missing log folder gives an empty text instead of an exception. Files
    // come in directory order, which need not be the order of writing.
    for (fs::recursive_directory_iterator it(TLog::GetInstance()->GetLogFolder(), ec), end; !ec && it != end;
         it.increment(ec))
        if (it->is_regular_file()) text += ReadFile(it->path());
    return text;
}

TServerFolder::TServerFolder() {
    fs::permissions(m_Dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    CopyProgram(StandInServerProgram(), ServerProgram());
    CopyProgram(FakeRefresherProgram(), Client() / "Refresher");
}

TServerFolder::~TServerFolder() {
    // This runs before m_Dir is destroyed, while the pid file can still be read.
    StopStandIns(Server());
}

void TServerFolder::UseStatusScript(const std::string& kind) const {
    CopyProgram(StatusScriptFake(kind), Server() / "mysqlStatus.sh");
}

}  // namespace toolstest
