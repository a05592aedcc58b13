#pragma once
// The addresses that may connect to the monitor port (setting machine_allow:
// section [Connection] of the server's ServerConfig.ini, [System] of the test
// console's Options.ini): IPv4 addresses or networks "a.b.c.d/n", separated
// by commas or blanks.
#include <cstdint>
#include <string>
#include <vector>

constexpr const char* kDefaultMachineAllow = "127.0.0.0/8,10.0.0.0/8,172.16.0.0/12,192.168.0.0/16";

class TMachineAllowList {
public:
    // The default list: loopback and the private IPv4 ranges.
    TMachineAllowList();
    // Entries that are no address are logged and skipped; a text without a
    // single usable entry gives the default list (with a warning), so the
    // monitors are never locked out by a typing error.
    static TMachineAllowList Parse(const std::string& text);
    // machine_allow of the ini file's section, or the default list.
    static TMachineAllowList FromIni(const std::string& iniPath, const std::string& section = "Connection");

    bool Allows(const std::string& ip) const;
    std::string Text() const;

private:
    explicit TMachineAllowList(int) {}  // empty
    struct TNet {
        std::uint32_t address;
        std::uint32_t mask;
        int bits;
    };
    static bool ParseEntry(const std::string& entry, TNet& net);
    std::vector<TNet> m_Nets;
};
