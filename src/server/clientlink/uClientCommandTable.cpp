/*
 * Keeps one slot per command byte, each with handlers by sub-command and a general one that Find
 * falls back to.
 */
#include "uClientCommandTable.h"

void TClientCommandTable::Register(std::uint8_t command, int sub, TClientHandler handler) {
    TEntry& e = m_Entries[command];
    if (sub == kAnySub)
        e.Any = std::move(handler);
    else
        e.Subs[sub] = std::move(handler);
}

const TClientHandler* TClientCommandTable::Find(std::uint8_t command, int sub) const {
    const TEntry& e = m_Entries[command];
    if (sub != kAnySub) {
        auto it = e.Subs.find(sub);
        // A sub-command registered with an empty function also falls back to Any.
        if (it != e.Subs.end() && it->second) return &it->second;
    }
    return e.Any ? &e.Any : nullptr;
}
