#pragma once
// Handlers of client requests by command and sub-command. The dispatcher and
// the data module each hold one; every group of handlers registers itself
// from its own file (RegisterXxxHandlers(table, ...)) while the server is
// assembled, before the socket server starts: lookups take no lock.
#include <array>
#include <cstdint>
#include <functional>
#include <map>

#include "uClientProtocol.h"

class CellClient;
struct MemNode;

using TClientHandler = std::function<void(CellClient* client, MemNode* message)>;

class TClientCommandTable {
public:
    static constexpr int kAnySub = -1;

    // sub kAnySub: every sub-command without a handler of its own. A second
    // registration of the same pair replaces the first.
    void Register(std::uint8_t command, int sub, TClientHandler handler);
    template <typename Sub>
    requires std::is_enum_v<Sub>
    void Register(TClientCommand command, Sub sub, TClientHandler handler) {
        Register(ProtocolByte(command), ProtocolByte(sub), std::move(handler));
    }
    // Every sub-command of the command.
    void Register(TClientCommand command, TClientHandler handler) {
        Register(ProtocolByte(command), kAnySub, std::move(handler));
    }
    // The handler for the pair, or null.
    const TClientHandler* Find(std::uint8_t command, int sub) const;

private:
    struct TEntry {
        TClientHandler Any;
        std::map<int, TClientHandler> Subs;
    };
    std::array<TEntry, 256> m_Entries;
};
