/*
 * Plays the sending side of a record transfer as a state machine driven by the server's bytes.
 * OnServerBytes gathers them into whole packets and OnRequest answers each one through Send, while
 * SendBlock cuts the chosen range into chunks. The range from request 3 is kept for the later
 * blocks, so 3 has to come before 6 and 9. The public methods lock the mutex and the send callback
 * runs with it held, so the callback must not call back into this object.
 */
#include "uTransferMonitor.h"

#include <algorithm>
#include <utility>

namespace kvmon {

namespace {
void TransferPutLe(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint32_t TransferLe(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
const Bytes kTransferName = {'R', 'E', 'C', '0', '0', '1'};
const Bytes kTransferSuffix = {'.', 'f', 'e', 't', 'a', 'l'};
}  // namespace

TTransferMonitor::TTransferMonitor(TTransferRecord record, TTransferFaults faults,
                                   std::function<void(const Bytes&)> send)
    : m_Record(std::move(record)), m_Faults(faults), m_Send(std::move(send)) {}

void TTransferMonitor::OnServerBytes(const Bytes& bytes) {
    std::lock_guard g(m_Mutex);
    m_Pending.insert(m_Pending.end(), bytes.begin(), bytes.end());
    // Server packets: byte 0 is the length - 1; a command carries 0x84 and its payload from byte 10.
    while (!m_Pending.empty()) {
        // Between 1 and 256, so each pass removes something; an incomplete packet waits for more
        // bytes.
        const size_t size = m_Pending[0] + 1u;
        if (m_Pending.size() < size) break;
        // The size check comes first because bytes 10 and 11 are read next.
        if (size > 12 && m_Pending[3] == 0x84 && m_Pending[10] == 0x81 && m_Pending[11] == 0x2D)
            OnRequest(m_Pending.data() + 10, static_cast<int>(size) - 11);
        m_Pending.erase(m_Pending.begin(), m_Pending.begin() + static_cast<long>(size));
    }
}

void TTransferMonitor::SetRecord(TTransferRecord record) {
    std::lock_guard g(m_Mutex);
    m_Record = std::move(record);
}

void TTransferMonitor::OnRequest(const std::uint8_t* p, int n) {
    if (n < 8 || p[2] != m_Record.bed) return;  // another bed's monitor answers that
    const std::uint8_t type = p[6];
    // Counted before the silent check, so a test can see requests that got no answer.
    if (type < 16) ++m_Requests[type];
    if (m_Faults.silent) return;
    switch (type) {
        case 1: {
            m_Finished = false;  // a new transfer
            Bytes f = {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0};
            f.insert(f.end(), m_Record.start, m_Record.start + 6);
            TransferPutLe(f, 0);
            Send(2, f);
            break;
        }
        case 3:
            if (n < 28) return;
            m_Start = static_cast<int>(TransferLe(p + 19));
            m_Count = static_cast<int>(TransferLe(p + 23));
            // Limits the range to the points the record holds: 100 points, start 30 and count 200
            // give 70. A start past the end gives 0.
            m_Count = std::clamp(m_Count, 0, std::max(0, static_cast<int>(m_Record.fhr.size()) - m_Start));
            Send(4, {});
            {
                Bytes f = kTransferName;
                f.insert(f.end(), kTransferSuffix.begin(), kTransferSuffix.end());
                TransferPutLe(f, static_cast<std::uint32_t>(m_Start));
                TransferPutLe(f, static_cast<std::uint32_t>(m_Count));
                f.insert(f.end(), {1, 0, 0, 3, 1, 1, 2, 1, 3, 1});
                Send(5, f);
            }
            break;
        case 6:
            SendBlock(0);
            break;
        case 9: {
            if (n < 25) return;
            const int block = static_cast<int>(TransferLe(p + 19));
            const int status = p[23];
            m_Acks.push_back(status);
            // Status 2 repeats the block; any other moves on. With 50 points in blocks of 20,
            // block 1 is followed by block 2 (40 < 50), and after block 2 the transfer ends.
            if (status == 2) {
                SendBlock(block);
            } else if ((block + 1) * m_Record.blockPoints < m_Count) {
                SendBlock(block + 1);
            } else if (!m_Finished) {
                // Set so that a further acknowledgement of the last block does not send the
                // closing message twice.
                m_Finished = true;
                Bytes f = kTransferName;
                f.insert(f.end(), kTransferSuffix.begin(), kTransferSuffix.end());
                TransferPutLe(f, 0);
                TransferPutLe(f, 0);
                f.push_back(0);
                Send(5, f);
            }
            break;
        }
        default:
            break;
    }
}

void TTransferMonitor::SendBlock(int block) {
    Bytes head = kTransferName;
    head.insert(head.end(), kTransferSuffix.begin(), kTransferSuffix.end());
    head.push_back(1);
    head.resize(head.size() + 12, 0);
    Send(7, head);
    // Start 30, count 50 and blocks of 20 make block 2 run from 70 to 80, cut short by the end of
    // the range.
    const int from = m_Start + block * m_Record.blockPoints;
    const int to = std::min(m_Start + m_Count, from + m_Record.blockPoints);
    int chunks = 0;
    for (int at = from; at < to; at += m_Record.chunkPoints, ++chunks) {
        const int len = std::min(m_Record.chunkPoints, to - at);
        const bool last = at + m_Record.chunkPoints >= to;
        if (last && block == m_Faults.dropChunkOfBlock && !m_Dropped) {
            m_Dropped = true;
            // The missing chunk is still counted, so the block end announces one more than was
            // sent. m_Dropped is never reset, so a repeat of the block is complete.
            ++chunks;
            break;
        }
        Bytes f;
        TransferPutLe(f, static_cast<std::uint32_t>(chunks));
        TransferPutLe(f, static_cast<std::uint32_t>(len));
        for (int i = at; i < at + len; ++i)
            f.insert(f.end(), {m_Record.fhr[i], m_Record.toco[i], m_Record.movement[i]});
        Send(10, f);
    }
    Bytes end = kTransferName;
    end.insert(end.end(), kTransferSuffix.begin(), kTransferSuffix.end());
    TransferPutLe(end, static_cast<std::uint32_t>(block));
    TransferPutLe(end, 0);
    TransferPutLe(end, static_cast<std::uint32_t>(chunks));
    Send(8, end);
    if (m_Faults.repeatBlockEnd) Send(8, end);
}

// The length byte counts the type and the fields, not the closing 0x55. A chunk of 10 points has 8
// + 30 field bytes and gives 39. The length has to fit one byte, which allows at most 82 points a
// chunk.
void TTransferMonitor::Send(std::uint8_t type, const Bytes& fields) {
    Bytes m = {0x81, 0x2D, m_Record.bed, 1, 0xAA, static_cast<std::uint8_t>(fields.size() + 1), type};
    m.insert(m.end(), fields.begin(), fields.end());
    m.push_back(0x55);
    m_Send(m);
}

int TTransferMonitor::Requests(std::uint8_t type) {
    std::lock_guard g(m_Mutex);
    return type < 16 ? m_Requests[type] : 0;
}

std::vector<int> TTransferMonitor::AckStatuses() {
    std::lock_guard g(m_Mutex);
    return m_Acks;
}

bool TTransferMonitor::Finished() {
    std::lock_guard g(m_Mutex);
    return m_Finished;
}

}  // namespace kvmon
