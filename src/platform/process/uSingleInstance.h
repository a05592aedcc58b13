#pragma once
// One instance a program folder: a lock file beside the program, held with
// flock for the life of the process. The kernel drops the lock when the
// process ends, however it ends, so a crash never leaves a stale lock.
#include <string>

class TSingleInstance {
public:
    // Takes the lock file lockName in folder; Held() tells whether this
    // process has it.
    TSingleInstance(const std::string& folder, const std::string& lockName);
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    bool Held() const { return m_Fd >= 0; }
    // Lets the lock go before the process ends (a restart's new instance takes it).
    void Release();
    // Set when the lock file itself could not be opened (no instance runs then).
    const std::string& Failure() const { return m_Failure; }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
    std::string m_Failure;
    int m_Fd = -1;
};
