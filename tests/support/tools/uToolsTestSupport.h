#pragma once
// Folders with stand-in programs for the maintenance tools' tests.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "uFrameworkTestSupport.h"

class QProcess;

namespace toolstest {

using fwtest::ReadFile;
using fwtest::TempDir;
using fwtest::WaitFor;

// Copies a program (keeping it executable) or script to `to`.
void CopyProgram(const std::filesystem::path& from, const std::filesystem::path& to);
// The stand-in server and the fake updater as built, and the status script fakes.
std::filesystem::path StandInServerProgram();
std::filesystem::path FakeRefresherProgram();
// kind: running, stopped, lowercase, after3, hanging
std::filesystem::path StatusScriptFake(const std::string& kind);

// The pids (with their start times, ns since the epoch) the stand-in wrote
// into `folder`.
struct TStandInStart {
    pid_t Pid;
    long long StartNs;
};
std::vector<TStandInStart> StandInStarts(const std::filesystem::path& folder);
// The times the fake updater wrote.
std::vector<long long> RefresherMarks(const std::filesystem::path& folder);

// Stops (SIGKILL at once) every stand-in the folder's pid file names that
// still runs from that folder; for the end of a test.
void StopStandIns(const std::filesystem::path& folder);

// Copies a tool's program into `folder` and starts it there on the offscreen
// platform (no arguments).
void StartToolProgram(QProcess& process, const std::filesystem::path& built,
                      const std::filesystem::path& folder);

// Everything the process log holds so far (written out first).
std::string LogText();

// A server folder: Server/ with the stand-in as CMX730T_Server, Client/
// with the fake Refresher beside it. Stand-ins are stopped at the end.
class TServerFolder {
public:
    TServerFolder();
    ~TServerFolder();
    std::filesystem::path Root() const { return m_Dir.Path(); }
    std::filesystem::path Server() const { return m_Dir.Path() / "Server"; }
    std::filesystem::path ServerProgram() const { return Server() / "CMX730T_Server"; }
    std::filesystem::path Client() const { return m_Dir.Path() / "Client"; }
    // Puts the status script fake of that kind in as mysqlStatus.sh.
    void UseStatusScript(const std::string& kind) const;

private:
    TempDir m_Dir;
};

}  // namespace toolstest
