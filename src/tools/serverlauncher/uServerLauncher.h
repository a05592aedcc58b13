#pragma once
// Starts the central server in the right order: the database status script
// until the database reports that it runs, then the server, then the client
// updater once the server's process is seen. Every step and failure goes to
// the log; the launcher shows no message.
#include <chrono>
#include <functional>
#include <string>

class ICommandRunner;
class IServerControl;

struct TLauncherOptions {
    std::string Folder;  // the launcher's own folder, with a trailing "/"
    int Rounds = 10;     // asks for the database's answer
    std::chrono::milliseconds RoundWait{std::chrono::seconds(5)};
    std::chrono::milliseconds PauseAfterRounds{std::chrono::seconds(5)};
    int Looks = 10;  // looks for the server's process
    std::chrono::milliseconds LookWait{std::chrono::seconds(5)};
    std::chrono::milliseconds RefresherPause{std::chrono::seconds(5)};
    // An overrunning status script is stopped then, and counts as no answer.
    std::chrono::milliseconds ScriptLimit{std::chrono::seconds(60)};
    std::function<void(std::chrono::milliseconds)> Sleep;  // empty: the thread sleeps
};

struct TLauncherResult {
    bool DatabaseRunning = false;
    bool ServerStarted = false;  // started by this run
    bool ServerSeen = false;
    bool RefresherStarted = false;
};

inline constexpr const char* kStatusScriptName = "mysqlStatus.sh";
inline constexpr const char* kStatusLogName = "mysqlStatus.log";
inline constexpr const char* kStatusAnswerName = "mysqlStatus.ini";
inline constexpr const char* kRefresherPath = "../Client/Refresher";

class TServerLauncher {
public:
    TServerLauncher(TLauncherOptions options, ICommandRunner& runner, IServerControl& server);

    TLauncherResult StartServerChain();
    // Runs mysqlStatus.sh of the own folder by /bin/sh, its output to
    // mysqlStatus.log, when the script exists.
    void RunStatusScript();
    // "status" of [mysqlStatus] is exactly "RUNNING"; false without the file.
    bool DatabaseRunning() const;

private:
    void Sleep(std::chrono::milliseconds span) const;
    [[nodiscard]] bool StartRefresher();

    TLauncherOptions m_Options;
    ICommandRunner& m_Runner;
    IServerControl& m_Server;
};
