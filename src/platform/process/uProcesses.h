#pragma once
// Processes of one program file: found through /proc/<pid>/exe on the full
// path, never by name, so a copy of the program elsewhere (another
// installation, a test's folder) does not count. Stopped with SIGTERM first,
// so the program can finish its work, and SIGKILL only after a grace time.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// The pids whose executable is the file at `path` (also "<path> (deleted)"
// after an update replaced the file while it ran). The folder part is
// resolved as the kernel shows it; the comparison is exact, letter case
// included. Entries that cannot be read (other users', vanished) are skipped.
std::vector<pid_t> FindProcesses(const std::string& path);

// Sends SIGTERM to each pid, waits up to `grace` for all to end, then sends
// SIGKILL to the rest and waits up to `killWait` for them. Returns the pids
// that still run then. A pid that has ended is not signalled again, so a
// reused pid is not hit.
std::vector<pid_t> StopProcesses(const std::vector<pid_t>& pids, std::chrono::milliseconds grace,
                                 std::chrono::milliseconds killWait = std::chrono::seconds(5));
