#pragma once
// The real CMX730T_Server in a program folder of its own: a hard link (or a
// copy) of the built binary, a ServerConfig.ini with free ports and the
// test's database, and the process started, signalled and reaped by its pid.
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "uWaitUntil.h"

namespace kvsrv {

// A loopback port that was free a moment ago.
int FreePort();
// A free loopback port whose next one is free too (the client port and the
// update service's port above it).
int FreePortPair();
// True when a TCP connection to 127.0.0.1:port is accepted within timeoutMs.
bool PortAccepts(int port, int timeoutMs = 200);

struct TServerSettings {
    int ClientPort = 0;  // 0: a free one
    int MachinePort = 0;
    std::string DbHost = "127.0.0.1";
    unsigned DbPort = 0;
    std::string DbName, DbUser, DbPassword;
    std::string DbReadUser, DbReadPassword;  // the read-only account
    int DbStartTries = 10;
    int DbStartPauseMs = 5000;
    int LogLevel = 2;
    // Extra lines for the [System] section.
    std::vector<std::string> SystemLines;
    // The update service's accounts ([FTP]).
    std::string FtpUpPassword = "kvtest+101";
    std::string FtpDownPassword = "kvtest+202";
    // Extra lines for the [FTP] section.
    std::vector<std::string> FtpLines;
};

class TServerProgram {
public:
    // A folder under the build folder; the binary is linked into it.
    explicit TServerProgram(const std::string& tag);
    // The program already in that folder (an installed one); the folder stays.
    struct TInFolder {
        std::string Folder;
    };
    explicit TServerProgram(TInFolder installed);
    // Kills a process still running (by its pid) and removes its own folder.
    ~TServerProgram();
    TServerProgram(const TServerProgram&) = delete;
    TServerProgram& operator=(const TServerProgram&) = delete;

    // Settings of the shared test database server with that database.
    static TServerSettings ForDatabase(const std::string& database);
    // Settings of a private database server of the benchmarks on that port
    // (its kvdb database and the delivered accounts).
    static TServerSettings ForPrivateDatabase(unsigned port);

    void WriteConfig(TServerSettings settings);
    const TServerSettings& Settings() const { return m_Settings; }
    const std::string& Folder() const { return m_Folder; }

    // The command line after the program's name (--headless unless set).
    void SetArguments(std::vector<std::string> arguments) { m_Arguments = std::move(arguments); }
    // Starts one more instance from the folder; returns its pid (-1 on failure).
    // The calls below go to the first instance started that still runs.
    pid_t Start();
    pid_t Pid() const { return m_Pid; }
    bool Running(pid_t pid = 0);
    // Waits until both ports accept; false when the process ended first or time ran out.
    bool WaitListening(int timeoutMs = 30000);
    bool Signal(int signal, pid_t pid = 0);
    // Waits for the process to end; its exit code, 128 + signal, or -1 on time-out.
    int WaitExit(int timeoutMs, pid_t pid = 0);

    // Every log file of the folder, oldest first, and their text.
    std::vector<std::string> LogFiles() const;
    std::string LogText() const;
    std::string ReadFile(const std::string& path) const;

private:
    std::string m_Folder;
    bool m_OwnFolder = true;
    TServerSettings m_Settings;
    std::vector<std::string> m_Arguments{"--headless"};
    pid_t m_Pid = -1;
    std::vector<pid_t> m_Started;
    std::map<pid_t, int> m_Exited;
};

// Bounded wait for a condition, polling every 20 ms.
using kvtest::WaitUntil;

}  // namespace kvsrv
