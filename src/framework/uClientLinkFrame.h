#pragma once
// The client link frame: 0xFD x4, fragment count, fragment index (from 1),
// 16-bit little-endian L = payload + 2, the payload, 0x00 0x0D. Shared by the
// server's socket server and the scripted client of the tests.
#include <cstdint>
#include <functional>
#include <vector>

#include "CycleBuffer.h"

namespace ClientLink {
constexpr int kHeaderSize = 8;
constexpr int kTrailerSize = 2;
constexpr int kFrameOverhead = kHeaderSize + kTrailerSize;
constexpr int kFragmentPayload = 45000;
// Messages of this size or more are never sent.
constexpr int kMaxMessage = 1048576;
// Every frame of a message must fit: N + 10 x (fragments - 1) <= kMaxMessage.
constexpr int kSendBufferSize = kMaxMessage + 10;
// The receive packet of a cell; a frame carries at most 65533 payload bytes.
constexpr int kRecvPacketSize = 1048576;
constexpr int kMaxFramePayload = 0xFFFF - 2;
}  // namespace ClientLink

// Frames a message of n bytes into out (capacity cap). The bytes written, or
// -1 when the message is empty, too long, or not every fragment fits; then
// *reached holds the bytes that did fit (the send position reached).
int FrameClientMessage(const unsigned char* message, int n, unsigned char* out, int cap,
                       int* reached = nullptr);
// The bytes FrameClientMessage writes for a message of n bytes (0 for n <= 0).
int FramedClientMessageSize(int n);

struct TClientFrame {
    std::uint8_t Count = 0;
    std::uint8_t Index = 0;
    const unsigned char* Payload = nullptr;  // valid during the callback only
    int Length = 0;
};

// Cuts whole frames out of a receive ring: bytes before the 0xFD marker and
// frames whose length field is below 2 are junk and skipped byte by byte; an
// incomplete frame stays in the ring until more data has come.
class TClientFrameCutter {
public:
    using TOnFrame = std::function<void(const TClientFrame&)>;

    // packet: where each frame's payload is copied (at least kMaxFramePayload bytes).
    TClientFrameCutter(unsigned char* packet, int capacity) : m_Packet(packet), m_Capacity(capacity) {}

    // Frames cut in this call.
    int Cut(CycleBuffer<unsigned char>& ring, const TOnFrame& onFrame);
    // Bytes skipped as junk since construction.
    long long JunkBytes() const { return m_Junk; }

private:
    unsigned char* m_Packet;
    int m_Capacity;
    long long m_Junk = 0;
};

// Joins the fragments of the server's messages (the client side; the server
// takes single-frame messages only). A fragment out of order, or one that
// would take the message beyond kMaxMessage bytes, drops the message being
// joined.
class TClientMessageAssembler {
public:
    // True when frame completed a message, now in Message().
    bool Add(const TClientFrame& frame);
    const std::vector<unsigned char>& Message() const { return m_Message; }
    long long Dropped() const { return m_Dropped; }

private:
    std::vector<unsigned char> m_Message;
    int m_Next = 1;
    int m_Count = 0;
    long long m_Dropped = 0;
};
