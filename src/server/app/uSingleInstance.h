#pragma once
// One server a program folder: a lock file beside the program, held with
// flock for the life of the process. The kernel drops the lock when the
// process ends, however it ends, so a crash never leaves a stale lock.
#include <string>

class TSingleInstance {
public:
    static constexpr const char* kLockName = "KorvanCenterServer_Zmark20131025.lock";

    // Takes the lock in folder; Held() tells whether this process has it.
    explicit TSingleInstance(const std::string& folder);
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    bool Held() const { return m_Fd >= 0; }
    // Set when the lock file itself could not be opened (no instance runs then).
    const std::string& Failure() const { return m_Failure; }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
    std::string m_Failure;
    int m_Fd = -1;
};
