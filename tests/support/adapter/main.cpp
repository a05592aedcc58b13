// kv_scripted_adapter <device> [<firmware out>]: plays the network adapter on
// a serial device: acknowledges every command, reports its settings on a
// query, and after the upgrade command receives the firmware into the file.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "uScriptedAdapter.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <device> [<firmware out>]\n", argv[0]);
        return 2;
    }
    kvadapter::TScriptedAdapter adapter;
    if (!adapter.Open(argv[1])) {
        std::perror(argv[1]);
        return 1;
    }
    // Bounded: a run ends after ten minutes or once a firmware has arrived.
    if (adapter.WaitForBoot(std::chrono::minutes(10)) && argc > 2) {
        const kvadapter::Bytes file = adapter.File();
        std::ofstream(argv[2], std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        std::printf("%s: %zu bytes\n", adapter.FileName().c_str(), file.size());
    }
    return 0;
}
