/*
 * A TCP client that tests drive by hand, speaking the link's framed messages to a server. Received
 * bytes go from the socket into a ring, are cut into frames, joined into whole messages and queued
 * with their arrival time. It has no thread of its own: data is read only while a caller is inside
 * Pump or one of the waiting calls built on it. The waits take matching messages out of the queue
 * and leave the others for later calls. Nothing is locked, so one thread at a time may use an
 * object.
 */
#include "uScriptedClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <cerrno>

#include "uClientDataSet.h"
#include "uCommon.h"
#include "uCommonFun.h"
#include "uDataSetStream.h"
#include "uMD5.h"
#include "uMemoryStream.h"

namespace kvtest {

namespace {
// 4,194,304 bytes, four times the most that one read can bring in.
constexpr int kClientRing = 4 * 1048576;
}

// The cutter is given the packet buffer's address, so m_Packet must be declared before m_Cutter:
// members are initialised in the order of declaration.
TScriptedClient::TScriptedClient()
    : m_Ring(kClientRing),
      m_Packet(new unsigned char[ClientLink::kMaxFramePayload + 16]),
      m_Cutter(m_Packet.get(), ClientLink::kMaxFramePayload + 16),
      m_Scratch(1048576) {}

TScriptedClient::~TScriptedClient() {
    Close();
}

// Drops an earlier connection first, so it can be called again to reconnect. The host is a numeric
// IPv4 address; no name is looked up.
bool TScriptedClient::Connect(int port, const char* host) {
    Close();
    m_Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_Fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host, &addr.sin_addr);
    if (::connect(m_Fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        Close();
        return false;
    }
    // Without this, small messages could be held back until earlier data is acknowledged, which
    // would distort measured times.
    const int on = 1;
    ::setsockopt(m_Fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    m_PeerClosed = false;
    return true;
}

// Setting -1 makes a second call do nothing. The queue is left alone, so messages that came before
// the close can still be taken.
void TScriptedClient::Close() {
    if (m_Fd >= 0) ::close(m_Fd);
    m_Fd = -1;
}

bool TScriptedClient::SendRaw(const void* data, int length) {
    if (m_Fd < 0) return false;
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        // send may accept part of the data, say 600 of 1000 bytes, and the loop goes on with the
        // other 400. MSG_NOSIGNAL turns a broken connection into an error return, where SIGPIPE
        // would end the test program.
        const ssize_t n = ::send(m_Fd, p, static_cast<size_t>(length), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        length -= static_cast<int>(n);
    }
    return true;
}

bool TScriptedClient::Send(const TBytes& message) {
    std::vector<unsigned char> out(
        static_cast<size_t>(FramedClientMessageSize(static_cast<int>(message.size()))) + 16);
    const int n = FrameClientMessage(message.data(), static_cast<int>(message.size()), out.data(),
                                     static_cast<int>(out.size()));
    // A framing result of 0 or less means nothing is sent and the call fails.
    return n > 0 && SendRaw(out.data(), n);
}

// Waits for data once and handles what one read brings. True also covers a wait that ran out or
// was interrupted, so it doesn't mean that a message arrived.
bool TScriptedClient::Pump(int waitMs) {
    if (m_Fd < 0) return false;
    pollfd pfd{m_Fd, POLLIN, 0};
    const int rc = ::poll(&pfd, 1, waitMs);
    if (rc <= 0) return rc == 0 || errno == EINTR;
    // Reads no more than the ring can take. With 300,000 bytes free it asks for 300,000 and the
    // rest waits in the socket; with none free it skips reading and just cuts frames, which makes
    // room.
    const int room = m_Ring.GetFreeSize() < static_cast<int>(m_Scratch.size())
                         ? m_Ring.GetFreeSize()
                         : static_cast<int>(m_Scratch.size());
    if (room > 0) {
        const ssize_t n = ::recv(m_Fd, m_Scratch.data(), static_cast<size_t>(room), 0);
        // Zero bytes from recv means that the peer closed its side in order.
        if (n == 0) {
            m_PeerClosed = true;
            Close();
            return false;
        }
        if (n < 0) return errno == EINTR || errno == EAGAIN;
        m_Ring.Write(m_Scratch.data(), static_cast<int>(n));
    }
    // Taken once per pass, so messages completed by the same read share one arrival time.
    const auto now = std::chrono::steady_clock::now();
    m_Cutter.Cut(m_Ring, [&](const TClientFrame& frame) {
        // Add answers true when a frame completes a message, so one spread over several frames is
        // queued once.
        if (m_Assembler.Add(frame)) m_Queue.push_back({m_Assembler.Message(), now});
    });
    return true;
}

// Looks through the queue before checking the time, so a timeout of 0 takes a message that is
// already queued without reading the socket.
std::optional<TReceived> TScriptedClient::WaitFor(const std::function<bool(const TBytes&)>& match,
                                                  int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (auto it = m_Queue.begin(); it != m_Queue.end(); ++it) {
            if (match(it->Bytes)) {
                // Moved out before the erase, which would destroy the element.
                TReceived r = std::move(*it);
                m_Queue.erase(it);
                return r;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) return std::nullopt;
        if (!Pump(static_cast<int>(left)) && m_Fd < 0) {
            // Connection gone: what is queued may still match.
            for (auto it = m_Queue.begin(); it != m_Queue.end(); ++it)
                if (match(it->Bytes)) {
                    TReceived r = std::move(*it);
                    m_Queue.erase(it);
                    return r;
                }
            return std::nullopt;
        }
    }
}

std::optional<TReceived> TScriptedClient::WaitForPrefix(const TBytes& prefix, int timeoutMs) {
    return WaitFor(
        [&](const TBytes& b) {
            // The size is checked first because std::equal would read past the end of a shorter
            // message. An empty prefix matches any message.
            return b.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin());
        },
        timeoutMs);
}

// Reads for the whole time unless Pump fails, then hands over everything queued, including
// messages that came before the call. The queue is empty afterwards.
std::vector<TReceived> TScriptedClient::Collect(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0 || !Pump(static_cast<int>(left))) break;
    }
    std::vector<TReceived> out(std::make_move_iterator(m_Queue.begin()),
                               std::make_move_iterator(m_Queue.end()));
    m_Queue.clear();
    return out;
}

// Low byte first and without a terminator: "A" becomes 41 00 and U+738B becomes 8B 73. A character
// beyond U+FFFF takes two units, so four bytes.
TBytes TScriptedClient::Utf16(const std::string& utf8) {
    const std::u16string s = QString::fromStdString(utf8).toStdU16String();
    TBytes out;
    for (char16_t c : s) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}

TBytes TScriptedClient::WithText(TBytes head, const std::string& utf8) {
    for (std::uint8_t b : Utf16(utf8)) head.push_back(b);
    return head;
}

std::string TScriptedClient::Md5Hex(const std::string& text) {
    return TMD5::GetMD5Code(QString::fromStdString(text).toStdU16String());
}

TBytes TScriptedClient::LoginMessage(const std::string& user, const std::string& password) {
    TBytes m{2, 1, 1, 15, 1, 1};
    const TBytes name = Utf16(user);
    m.insert(m.end(), name.begin(), name.end());
    // A zero UTF-16 unit ends the name, so the reader can tell where the digest starts. For
    // "admin" the name takes indexes 6 to 15, these zeros 16 and 17, and the digest starts at 18.
    m.push_back(0);
    m.push_back(0);
    const TBytes digest = Utf16(Md5Hex(password));
    m.insert(m.end(), digest.begin(), digest.end());
    return m;
}

bool TScriptedClient::ReadStream(const TBytes& message, size_t offset, TClientDataSet& ds) {
    // At least four bytes must follow the offset: with offset 7 a 10-byte message is refused and
    // an 11-byte one is tried.
    if (message.size() < offset + 4) return false;
    TMemoryStream stream;
    stream.Write(message.data() + offset, static_cast<int>(message.size() - offset));
    // Writing leaves the position at the end, so it is set back for loading.
    stream.SetPosition(0);
    try {
        LoadFromPackedStream(ds, stream);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

TBytes TScriptedClient::PackChangeSet(const TClientDataSet& ds) {
    TMemoryStream stream;
    // Packs the dataset's changes, not its rows, so edits must still be in the change log when
    // this is called.
    VariantToStream(ds.DeltaPacket(dfBinary), &stream);
    CompressStream(&stream, 1);
    return TBytes(stream.Memory(), stream.Memory() + stream.Size());
}

TBytes TScriptedClient::SaveRequest(std::uint8_t command, std::uint8_t tableId, const TClientDataSet& ds) {
    TBytes m{2, command, 2, tableId};
    const TBytes packed = PackChangeSet(ds);
    m.insert(m.end(), packed.begin(), packed.end());
    return m;
}

bool TScriptedClient::Login(const std::string& user, const std::string& password, int timeoutMs,
                            TClientDataSet* userRow, TClientDataSet* rights) {
    if (!Send(LoginMessage(user, password))) return false;
    auto reply2 = WaitForPrefix({2, 1, 1, 1, 15, 1, 1}, timeoutMs);
    if (!reply2) return false;
    // With a timeout of 0 this finds the message only if it was queued while waiting for the other
    // reply. If it wasn't, rights stays as it was and the login can still succeed.
    auto reply1 = WaitForPrefix({2, 1, 1, 3}, 0);
    if (rights && reply1) ReadStream(reply1->Bytes, 4, *rights);
    TClientDataSet local;
    TClientDataSet& ds = userRow ? *userRow : local;
    if (!ReadStream(reply2->Bytes, 7, ds)) return false;
    // A reply that unpacks but holds no row counts as a failed login.
    return !ds.IsEmpty();
}

}  // namespace kvtest
