/*
 * Turns the machine_allow text into a list of masked IPv4 networks and tests addresses against it.
 * Parse splits the text and hands each piece to ParseEntry; the default constructor and FromIni
 * both go through Parse. Networks are held in host byte order, so Allows needs one mask and one
 * comparison for each.
 */
#include "uMachineAllowList.h"

#include <arpa/inet.h>

#include <exception>

#include "uIniFile.h"
#include "uLog.h"

TMachineAllowList::TMachineAllowList() : TMachineAllowList(Parse(kDefaultMachineAllow)) {}

bool TMachineAllowList::ParseEntry(const std::string& entry, TNet& net) {
    std::string host = entry;
    int bits = 32;
    const size_t slash = entry.find('/');
    if (slash != std::string::npos) {
        host = entry.substr(0, slash);
        const std::string b = entry.substr(slash + 1);
        // At most two digits get through, so std::stoi can neither throw nor overflow.
        if (b.empty() || b.size() > 2 || b.find_first_not_of("0123456789") != std::string::npos) return false;
        bits = std::stoi(b);
        if (bits > 32) return false;
    }
    in_addr a{};
    if (::inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
    net.mask = bits == 0 ? 0u : 0xFFFFFFFFu << (32 - bits);
    net.address = ntohl(a.s_addr) & net.mask;
    net.bits = bits;
    return true;
}

TMachineAllowList TMachineAllowList::Parse(const std::string& text) {
    // The int constructor makes an empty list; the default constructor calls Parse and would
    // recurse without end here.
    TMachineAllowList list(0);
    std::string entry;
    auto flush = [&] {
        if (entry.empty()) return;
        TNet net{};
        if (ParseEntry(entry, net))
            list.m_Nets.push_back(net);
        else
            KV_LOG_WARN("TMachineAllowList::Parse",
                        "machine_allow: '%s' is no IPv4 address or network, skipped", entry.c_str());
        entry.clear();
    };
    for (char c : text) {
        if (c == ',' || c == ' ' || c == ';' || c == '\t') {
            flush();
        } else {
            entry += c;
        }
    }
    flush();
    // The comparison with the default text ends the recursion should that text itself give no
    // entry.
    if (list.m_Nets.empty() && text != kDefaultMachineAllow) {
        KV_LOG_WARN("TMachineAllowList::Parse", "machine_allow holds no usable entry, using %s",
                    kDefaultMachineAllow);
        return Parse(kDefaultMachineAllow);
    }
    return list;
}

TMachineAllowList TMachineAllowList::FromIni(const std::string& iniPath, const std::string& section) {
    try {
        TIniFile ini(iniPath);
        return Parse(ini.ReadString(section, "machine_allow", kDefaultMachineAllow));
    } catch (const std::exception& e) {
        KV_LOG_WARN("TMachineAllowList::FromIni", "%s: %s, using %s", iniPath.c_str(), e.what(),
                    kDefaultMachineAllow);
        return Parse(kDefaultMachineAllow);
    }
}

bool TMachineAllowList::Allows(const std::string& ip) const {
    in_addr a{};
    // Only dotted IPv4 text passes; a host name or an IPv6 address is refused.
    if (::inet_pton(AF_INET, ip.c_str(), &a) != 1) return false;
    const std::uint32_t host = ntohl(a.s_addr);
    for (const TNet& net : m_Nets)
        if ((host & net.mask) == net.address) return true;
    return false;
}

std::string TMachineAllowList::Text() const {
    std::string text;
    for (const TNet& net : m_Nets) {
        in_addr a{};
        a.s_addr = htonl(net.address);
        char buf[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &a, buf, sizeof buf);
        if (!text.empty()) text += ',';
        text += buf;
        text += '/';
        text += std::to_string(net.bits);
    }
    return text;
}
