// Stands in for the server in the maintenance tools' tests. Copied into a
// test folder as CMX730T_Server, so /proc/<pid>/exe names that copy. It
// appends "<pid> <start, ns since the epoch>" to standin.pids beside itself
// and runs until SIGTERM, after which it appends its pid to standin.stopped.
// With a file standin.ignore-term beside it, it ignores SIGTERM. It ends by
// itself after two minutes, so a failed test leaves nothing behind for long.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <string>

namespace {

volatile sig_atomic_t g_StandInStop = 0;

void StandInOnTerm(int) {
    g_StandInStop = 1;
}

std::string StandInFolder() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.find_last_of('/') + 1);
}

}  // namespace

int main() {
    const std::string folder = StandInFolder();
    const bool ignoreTerm = std::ifstream(folder + "standin.ignore-term").good();
    struct sigaction action {};
    action.sa_handler = ignoreTerm ? SIG_IGN : &StandInOnTerm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    {
        std::ofstream pids(folder + "standin.pids", std::ios::app);
        pids << ::getpid() << ' ' << std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()
             << '\n';
    }
    for (int i = 0; i < 1200 && !g_StandInStop; ++i) ::usleep(100000);
    if (g_StandInStop) std::ofstream(folder + "standin.stopped", std::ios::app) << ::getpid() << '\n';
    return 0;
}
