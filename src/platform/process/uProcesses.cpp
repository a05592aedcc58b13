/*
 * Finds the processes running one executable through their /proc/<pid>/exe links, and ends a given
 * set of processes in two stages. Where the kernel allows it each pid is held as a pidfd, which
 * keeps signals and waiting bound to that very process; otherwise kill and repeated looks at /proc
 * take over. Both stages work on one target list, whose Ended marks are set while waiting and
 * decide who gets SIGKILL and who is returned as a survivor.
 */
#include "uProcesses.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>

namespace {

// The path as /proc/<pid>/exe shows it: the folder resolved (links, "..").
// The file itself may be gone after an update, so only its folder is resolved.
std::string ProcessesKernelPath(const std::string& path) {
    // With /opt/cur a link to /opt/v2, "/opt/cur/prog" becomes "/opt/v2/prog". A path without a
    // slash, or with a folder that cannot be resolved, comes back unchanged.
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return path;
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    char resolved[PATH_MAX];
    if (!::realpath(folder.c_str(), resolved)) return path;
    std::string out = resolved;
    // realpath leaves no trailing slash except for the root itself, where adding one would give
    // "//prog".
    if (out.back() != '/') out += '/';
    return out + path.substr(slash + 1);
}

bool ProcessesIsPidName(const char* name) {
    if (!*name) return false;
    for (const char* p = name; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// Without a pidfd (a kernel that lacks them): the process counts as ended
// when /proc has no entry for it or it is a zombie.
bool ProcessesPidAlive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The command name stands in parentheses and may itself contain spaces or ")", so the last ")"
    // is the reliable mark. In "42 (a) b) Z 1" the state letter is two characters after it.
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

// Through syscall(2): the C library's own declarations lack C linkage in
// some versions.
int ProcessesPidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

struct TProcessTarget {
    pid_t Pid;
    int Fd;  // pidfd, -1 when none could be opened
    bool Ended = false;
};

// The outcome is not looked at: a target that ended in the meantime is noticed by the wait that
// follows.
void ProcessesSignal(const TProcessTarget& t, int signal) {
    if (t.Fd >= 0)
        ::syscall(SYS_pidfd_send_signal, t.Fd, signal, nullptr, 0);
    else
        ::kill(t.Pid, signal);
}

// Waits until every target has ended or the time is up; true when all ended.
bool ProcessesWaitEnded(std::vector<TProcessTarget>& targets, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::vector<pollfd> fds;
        bool withoutFd = false;
        for (auto& t : targets) {
            if (t.Ended) continue;
            // A pidfd becomes readable when its process ends, so poll can sleep on it; targets
            // without one are checked on each round.
            if (t.Fd >= 0)
                fds.push_back({t.Fd, POLLIN, 0});
            else if (!ProcessesPidAlive(t.Pid))
                t.Ended = true;
            else
                withoutFd = true;
        }
        if (fds.empty() && !withoutFd) return true;
        // Rounded up, so that a remaining 0.4 ms becomes a poll of 1 ms and not a timeout declared
        // too early.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Nothing wakes poll for a target without a pidfd, so the sleep is cut to 20 ms and /proc
        // is read again.
        const int wait = static_cast<int>(withoutFd ? std::min<long long>(left.count(), 20) : left.count());
        const int n = ::poll(fds.data(), fds.size(), wait);
        // An interrupted poll goes round again with the time left worked out anew. The kernel's
        // revents are still zero then, so no target is marked.
        if (n < 0 && errno != EINTR) return false;
        for (const auto& f : fds) {
            if (!(f.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            for (auto& t : targets)
                if (t.Fd == f.fd) t.Ended = true;
        }
    }
}

}  // namespace

std::vector<pid_t> FindProcesses(const std::string& path) {
    const std::string target = ProcessesKernelPath(path);
    const std::string deleted = target + " (deleted)";
    std::vector<pid_t> pids;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), &::closedir);
    if (!proc) return pids;
    std::string link = "/proc/";
    char buffer[PATH_MAX + 16];
    while (const dirent* entry = ::readdir(proc.get())) {
        if (!ProcessesIsPidName(entry->d_name)) continue;
        // Cuts back to "/proc/", which is six characters, before the next pid is added.
        link.resize(6);
        link += entry->d_name;
        link += "/exe";
        const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
        // readlink cuts a long path silently, so a completely filled buffer may hold only part of
        // one and is passed over.
        if (n <= 0 || n == static_cast<ssize_t>(sizeof buffer)) continue;
        const std::string_view exe(buffer, static_cast<std::size_t>(n));
        if (exe == target || exe == deleted) pids.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
    }
    return pids;
}

std::vector<pid_t> StopProcesses(const std::vector<pid_t>& pids, std::chrono::milliseconds grace,
                                 std::chrono::milliseconds killWait) {
    std::vector<TProcessTarget> targets;
    for (pid_t pid : pids) {
        // For kill, 0 and negative numbers mean process groups, so they must not get through.
        if (pid <= 0) continue;
        const int fd = ProcessesPidfdOpen(pid);
        // After any other error the pid stays in the list with Fd -1 and is handled through kill
        // and /proc.
        if (fd < 0 && errno == ESRCH) continue;  // already gone
        targets.push_back({pid, fd});
    }
    for (const auto& t : targets) ProcessesSignal(t, SIGTERM);
    if (!ProcessesWaitEnded(targets, grace)) {
        for (const auto& t : targets)
            if (!t.Ended) ProcessesSignal(t, SIGKILL);
        // The result is not needed, as the Ended marks already tell the survivors apart.
        ProcessesWaitEnded(targets, killWait);
    }
    std::vector<pid_t> survivors;
    for (const auto& t : targets) {
        if (!t.Ended) survivors.push_back(t.Pid);
        if (t.Fd >= 0) ::close(t.Fd);
    }
    return survivors;
}
