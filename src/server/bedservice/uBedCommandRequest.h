#pragma once
// A bed monitoring command [2, 3, 5, bed, command, flag, ...] taken apart:
// the one place that knows its byte offsets.
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "uClientProtocol.h"

class CellClient;
struct MemNode;

// Who asks for a bed command: a central station on its connection, or the
// bed's own unit, whose report the server passes on.
struct TCommandOrigin {
    CellClient* Station = nullptr;  // null: the bed's unit
    static TCommandOrigin Unit() { return {}; }
    static TCommandOrigin From(CellClient* station) { return {station}; }
};

struct TBedCommandRequest {
    int Bed = 0;
    int Command = 0;  // a TBedCommand, or a number no command has
    int Flag = 0;     // 0: asked by a station; otherwise the unit's own report
    // Change of bed: the bed the record comes from (byte 6, -1 when the
    // request is shorter) and its document id (UTF-16LE from byte 7; an odd
    // last byte is no part of it).
    int SourceBed = -1;
    QString DocId;
    // The request as it came; the clients' echo repeats it.
    std::vector<std::uint8_t> Bytes;

    // The bed monitoring command byte of [2, 3, 5, bed, command]; none below 5 bytes.
    static std::optional<int> CommandOf(const MemNode& message);
    // None below the 6 bytes every start-or-stop command has.
    static std::optional<TBedCommandRequest> Decode(const MemNode& message);
    // [2, 3, 5, bed, command, flag]: the form of a command the server itself carries out.
    static TBedCommandRequest Make(int bed, TBedCommand command, int flag);

    // The clients see a change of bed as a start.
    void EchoAsStart() { Bytes[4] = ProtocolByte(TBedCommand::Start); }
};
