/*
 * Turns a raw message into a TBedCommandRequest by fixed byte offsets, and builds the same
 * six-byte form for commands raised in the server, so that both can be handled and echoed alike.
 */
#include "uBedCommandRequest.h"

#include <string>

#include "uMemPool.h"

namespace {

constexpr int kBedAt = 3, kCommandAt = 4, kFlagAt = 5, kSourceBedAt = 6, kDocIdAt = 7;

}  // namespace

std::optional<int> TBedCommandRequest::CommandOf(const MemNode& m) {
    if (m.use_size <= kCommandAt) return std::nullopt;
    return m.buffer[kCommandAt];
}

std::optional<TBedCommandRequest> TBedCommandRequest::Decode(const MemNode& m) {
    if (m.use_size <= kFlagAt) return std::nullopt;
    TBedCommandRequest r;
    r.Bytes.assign(m.buffer, m.buffer + m.use_size);
    r.Bed = m.buffer[kBedAt];
    r.Command = m.buffer[kCommandAt];
    r.Flag = m.buffer[kFlagAt];
    if (m.use_size > kSourceBedAt) r.SourceBed = m.buffer[kSourceBedAt];
    // Negative for a six-byte message (6 - 7 = -1), so the test below must come before the cast to
    // size_t.
    const int textBytes = m.use_size - kDocIdAt;
    if (textBytes >= 2) {
        std::u16string text(static_cast<size_t>(textBytes / 2), u'\0');
        // The low byte comes first: 0x41, 0x01 gives 0x0141.
        for (size_t i = 0; i < text.size(); ++i)
            text[i] =
                static_cast<char16_t>(m.buffer[kDocIdAt + 2 * i] | (m.buffer[kDocIdAt + 1 + 2 * i] << 8));
        r.DocId = QString::fromStdU16String(text);
    }
    return r;
}

TBedCommandRequest TBedCommandRequest::Make(int bed, TBedCommand command, int flag) {
    TBedCommandRequest r;
    r.Bed = bed;
    r.Command = ProtocolByte(command);
    r.Flag = flag;
    // Filled like a received message, because the echo sends Bytes and not the fields.
    r.Bytes = {ProtocolByte(TClientClass::Request),
               ProtocolByte(TClientCommand::Document),
               ProtocolByte(TDocumentSub::BedCommand),
               static_cast<std::uint8_t>(bed),
               ProtocolByte(command),
               static_cast<std::uint8_t>(flag)};
    return r;
}
