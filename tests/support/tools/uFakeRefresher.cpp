// Stands in for the client updater: appends "<ns since the epoch>" to
// Refresher.marker beside itself and ends.
#include <unistd.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <string>

int main() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::ofstream(path.substr(0, path.find_last_of('/') + 1) + "Refresher.marker", std::ios::app)
        << std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() << '\n';
    return 0;
}
