// kv_scripted_monitor: plays a network controller with bedside monitors
// against the server's monitor port, for tests and the run command.

#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

#include "uDemoMonitor.h"

namespace {

// Set by the signal handler and polled by the monitor's Run loop, so a stop signal ends the
// program in the normal way with exit code 0.
std::atomic<bool> g_StopAsked{false};

void OnStopSignal(int) {
    g_StopAsked = true;
}

void PrintUsage(std::ostream& out) {
    out << "Usage: kv_scripted_monitor --demo [options]\n"
           "\n"
           "Plays a network controller with one bedside monitor per bed: every 800 ms one\n"
           "real-time record per bed (labour CTG: FHR, TOCO, movement marks, maternal values)\n"
           "with the monitoring status 'started', so the server starts recording each bed\n"
           "after its first 20 records (about 16 s). Runs until SIGINT or SIGTERM, reconnects\n"
           "once a second while the server cannot be reached.\n"
           "\n"
           "Options:\n"
           "  --demo            send the demo CTG (the only mode)\n"
           "  --host ADDR       server address (default 127.0.0.1)\n"
           "  --port N          server monitor port (default 24680)\n"
           "  --beds N          number of beds (default 8)\n"
           "  --bed-base N      first bed number; beds N..N+beds-1, within 1..201 (default 1)\n"
           "  --seed N          trace seed; the same seed gives the same traces (default 1)\n"
           "  --help            this text\n";
}

// std::stoi stops at the first character it cannot use, so the count of used characters is
// compared with the full length: "80x" uses 2 of 3 and is refused. Its own exceptions for empty or
// out-of-range text are swallowed, so the caller sees the same message in each case.
int ParseNumber(const std::string& option, const char* text) {
    try {
        size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used == std::string(text).size()) return value;
    } catch (const std::exception&) {
    }
    throw std::invalid_argument(option + " needs a number, not '" + text + "'");
}

}  // namespace

int main(int argc, char** argv) {
    kvmon::DemoOptions options;
    bool demo = false;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--help" || arg == "-h") {
                PrintUsage(std::cout);
                return 0;
            }
            if (arg == "--demo") {
                demo = true;
                continue;
            }
            // From here on an option takes the next argument as its value. An unknown option in
            // last place fails here, one with something after it at the end of the chain.
            if (i + 1 >= argc) throw std::invalid_argument("unknown option or missing value: " + arg);
            const char* value = argv[++i];
            if (arg == "--host") {
                options.host = value;
            } else if (arg == "--port") {
                options.port = ParseNumber(arg, value);
            } else if (arg == "--beds") {
                options.beds = ParseNumber(arg, value);
            } else if (arg == "--bed-base") {
                options.bedBase = ParseNumber(arg, value);
            } else if (arg == "--seed") {
                // A negative number wraps and is still a usable seed: -1 becomes 4294967295.
                options.seed = static_cast<uint32_t>(ParseNumber(arg, value));
            } else {
                throw std::invalid_argument("unknown option: " + arg);
            }
        }
        if (!demo) throw std::invalid_argument("nothing to do without --demo");
        if (options.port < 1 || options.port > 65535) throw std::invalid_argument("--port must be 1..65535");
        // The constructor checks the bed range and throws the same exception type, so bad --beds
        // or --bed-base values also end in the usage text and exit code 2.
        kvmon::TDemoMonitor monitor(options);

        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        // By default a write to a closed pipe ends the process. MSG_NOSIGNAL covers only socket
        // sends, this also covers the log on std::cerr.
        std::signal(SIGPIPE, SIG_IGN);

        monitor.Run(g_StopAsked, &std::cerr);
    } catch (const std::invalid_argument& e) {
        std::cerr << "kv_scripted_monitor: " << e.what() << "\n\n";
        PrintUsage(std::cerr);
        return 2;
    }
    return 0;
}
