#pragma once
// Restarts the own folder's server once a day in the early morning: on each
// check, when more than 24 hours passed since the last restart (or the
// start), the server's Data folder is absent or empty, and the hour is 2 to
// 6, the server is stopped (SIGTERM, so it saves what it holds; SIGKILL only
// after the grace) and started again. Steps and failures go to the log.
#include <QDateTime>
#include <chrono>
#include <functional>
#include <string>

class IServerControl;

struct TNightwatchOptions {
    std::string Folder;                                    // the own folder, with a trailing "/"
    std::function<QDateTime()> Now;                        // empty: the local clock
    std::function<void(std::chrono::milliseconds)> Sleep;  // empty: the thread sleeps
    int StartTries = 10;
    std::chrono::milliseconds StartWait{std::chrono::seconds(3)};
};

class TNightwatch {
public:
    static constexpr int kCheckIntervalMs = 300000;

    TNightwatch(TNightwatchOptions options, IServerControl& server);

    // The check of each timer tick; true when the server was restarted.
    bool Timer1Timer();
    // Data/ of the own folder exists and holds at least one entry.
    bool DataFolderBusy() const;
    static bool InRestartHours(const QDateTime& now);
    // Stop, then up to StartTries starts; true once the server is seen again.
    // A server that survives SIGKILL is not started a second time.
    bool RestartServerProcess();

    QDateTime LastRestart() const { return m_LastRestart; }

private:
    QDateTime Now() const;

    TNightwatchOptions m_Options;
    IServerControl& m_Server;
    QDateTime m_LastRestart;
};
