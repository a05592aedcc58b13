/*
 * Splits a client message into marked frames for sending, cuts such frames back out of a receive
 * ring and joins their payloads into the message again. On the receiving side Cut copies a payload
 * into the cutter's packet buffer and shows it to the callback; Add copies it from there, so it
 * has to run inside that callback. Bytes that match no frame are skipped and counted, and a
 * fragment out of sequence costs the message being joined.
 */
#include "uClientLinkFrame.h"

#include <cstring>

int FramedClientMessageSize(int n) {
    if (n <= 0) return 0;
    // Division rounded up: 45001 bytes need 2 fragments, so the framed size is 45001 + 20 = 45021.
    const int k = (n + ClientLink::kFragmentPayload - 1) / ClientLink::kFragmentPayload;
    return n + k * ClientLink::kFrameOverhead;
}

int FrameClientMessage(const unsigned char* message, int n, unsigned char* out, int cap, int* reached) {
    int pos = 0;
    if (reached) *reached = 0;
    if (!message || !out || n <= 0 || n >= ClientLink::kMaxMessage) return -1;
    const int k = (n + ClientLink::kFragmentPayload - 1) / ClientLink::kFragmentPayload;
    if (k > 255) return -1;
    for (int i = 1; i <= k; ++i) {
        const int from = (i - 1) * ClientLink::kFragmentPayload;
        const int len = (i == k) ? n - from : ClientLink::kFragmentPayload;
        // The fit test counts the payload against the 1 MiB mark, the buffer has the 10 bytes beyond it.
        if (pos + len > ClientLink::kMaxMessage || pos + len + ClientLink::kFrameOverhead > cap) {
            // A message of 1048575 bytes ends here at fragment 24: 23 frames take 1035230 bytes,
            // and the last 13575 would pass the mark.
            if (reached) *reached = pos;
            return -1;
        }
        unsigned char* f = out + pos;
        f[0] = f[1] = f[2] = f[3] = 0xFD;
        f[4] = static_cast<unsigned char>(k);
        f[5] = static_cast<unsigned char>(i);
        // The length counts the trailer too: a full payload gives 45002, sent as CA AF.
        const int l = len + 2;
        f[6] = static_cast<unsigned char>(l & 0xFF);
        f[7] = static_cast<unsigned char>((l >> 8) & 0xFF);
        std::memcpy(f + ClientLink::kHeaderSize, message + from, static_cast<size_t>(len));
        f[ClientLink::kHeaderSize + len] = 0x00;
        f[ClientLink::kHeaderSize + len + 1] = 0x0D;
        pos += len + ClientLink::kFrameOverhead;
    }
    if (reached) *reached = pos;
    return pos;
}

int TClientFrameCutter::Cut(CycleBuffer<unsigned char>& ring, const TOnFrame& onFrame) {
    int frames = 0;
    unsigned char header[ClientLink::kHeaderSize];
    unsigned char trailer[ClientLink::kTrailerSize];
    while (ring.GetDataSize() > ClientLink::kHeaderSize) {
        if (ring.PeekAt(0) != 0xFD || ring.PeekAt(1) != 0xFD || ring.PeekAt(2) != 0xFD ||
            ring.PeekAt(3) != 0xFD) {
            // Only one byte goes, because the real marker may begin at the next one.
            ring.Discard(1);
            ++m_Junk;
            continue;
        }
        const int l = ring.PeekAt(6) | (ring.PeekAt(7) << 8);
        // A length below 2 cannot hold the trailer: not a frame, look for the next marker.
        if (l < 2 || l - 2 > m_Capacity) {
            ring.Discard(1);
            ++m_Junk;
            continue;
        }
        // Nothing has been consumed yet, so the next call finds the same marker again.
        if (ring.GetDataSize() < l + ClientLink::kHeaderSize) break;
        ring.Read(header, ClientLink::kHeaderSize);
        const int payload = l - 2;
        if (payload > 0) ring.Read(m_Packet, payload);
        ring.Read(trailer, ClientLink::kTrailerSize);
        TClientFrame frame;
        frame.Count = header[4];
        frame.Index = header[5];
        frame.Payload = m_Packet;
        frame.Length = payload;
        ++frames;
        if (onFrame) onFrame(frame);
    }
    return frames;
}

bool TClientMessageAssembler::Add(const TClientFrame& frame) {
    if (frame.Index == 1) {
        if (m_Count != 0) ++m_Dropped;
        m_Message.clear();
        m_Count = frame.Count;
        m_Next = 1;
    }
    if (m_Count == 0 || frame.Index != m_Next || frame.Count != m_Count) {
        if (m_Count != 0) ++m_Dropped;
        m_Count = 0;
        m_Message.clear();
        return false;
    }
    // A message never grows beyond 1 MiB: the parts collected are dropped.
    if (static_cast<long long>(m_Message.size()) + frame.Length > ClientLink::kMaxMessage) {
        ++m_Dropped;
        m_Count = 0;
        m_Message.clear();
        return false;
    }
    m_Message.insert(m_Message.end(), frame.Payload, frame.Payload + frame.Length);
    if (frame.Index == frame.Count) {
        // Zero means that no message is in progress; the joined bytes stay readable until the next
        // Add, which clears them.
        m_Count = 0;
        return true;
    }
    ++m_Next;
    return false;
}
