/*
 * Plays the server end of the client link on a loopback socket, with a thread of its own. Run
 * polls the listening socket, the wake pipe and the current connection, and hands received bytes
 * to OnBytes, which cuts them into frames, stores these and sends back what the scripted answer
 * returns. Test threads wait on m_Changed for connections or frames and send through SendMessage
 * and SendRaw. m_Lock covers m_Client, m_Pending, m_Frames and m_Answer; the counters and switches
 * are atomics.
 */
#include "uScriptedServerPeer.h"

#include <algorithm>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "uClientDataSet.h"
#include "uClientLinkFrame.h"
#include "uDataSetStream.h"
#include "uMemoryStream.h"

namespace kvtest {

namespace {

// send may take part of the data, so this loops until all is out. MSG_NOSIGNAL turns a connection
// closed by the client into a false result instead of a SIGPIPE that ends the test process.
bool PeerWriteAll(int fd, const std::uint8_t* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t k = ::send(fd, data + done, n - done, MSG_NOSIGNAL);
        if (k <= 0) return false;
        done += static_cast<size_t>(k);
    }
    return true;
}

TPeerBytes PeerPacked(const TClientDataSet& table) {
    TMemoryStream stream;
    SaveToPackedStream(table, stream);
    return TPeerBytes(stream.Memory(), stream.Memory() + stream.Size());
}

}  // namespace

TScriptedServerPeer::TScriptedServerPeer() {
    m_Listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_Listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays 0, so the system picks a free one and getsockname below reads it back for
    // Port().
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_Listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_Listen, 8);
    socklen_t len = sizeof addr;
    ::getsockname(m_Listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_Port = ntohs(addr.sin_port);
    // Without a pipe both ends are -1: poll skips negative descriptors, and Run then notices the
    // stop at its 100 ms timeout.
    if (::pipe2(m_Wake, O_CLOEXEC) != 0) m_Wake[0] = m_Wake[1] = -1;
    // Started last, because Run uses the listening socket and the pipe at once.
    m_Thread = std::thread([this] { Run(); });
}

TScriptedServerPeer::~TScriptedServerPeer() {
    // The flag goes first, then the byte that wakes poll. Descriptors are closed after the join,
    // when Run can no longer use them.
    m_Running.store(false);
    if (m_Wake[1] >= 0) (void)!::write(m_Wake[1], "x", 1);
    if (m_Thread.joinable()) m_Thread.join();
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_Client >= 0) ::close(m_Client);
    ::close(m_Listen);
    for (int fd : m_Wake)
        if (fd >= 0) ::close(fd);
}

void TScriptedServerPeer::Run() {
    std::uint8_t buffer[65536];
    while (m_Running.load()) {
        int client = -1;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            client = m_Client;
        }
        pollfd fds[3] = {{m_Listen, POLLIN, 0}, {m_Wake[0], POLLIN, 0}, {client, POLLIN, 0}};
        // While reading is off the connection is left out of poll; its unread data would otherwise
        // make poll return at once, over and over.
        const bool reading = client >= 0 && m_Reading.load();
        if (::poll(fds, reading ? 3 : 2, 100) <= 0) continue;
        if (fds[1].revents) break;
        if (fds[0].revents & POLLIN) {
            const int accepted = ::accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0) {
                std::lock_guard<std::mutex> guard(m_Lock);
                if (m_Client >= 0) ::close(m_Client);
                m_Client = accepted;
                // Half a frame from the old connection must not be joined to the first bytes of
                // the new one.
                m_Pending.clear();
                m_Connections.fetch_add(1);
                m_Changed.notify_all();
            }
            // The local client still holds the replaced descriptor, so the loop starts again with
            // a fresh copy.
            continue;
        }
        if (reading && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                std::lock_guard<std::mutex> guard(m_Lock);
                // DropConnection may have closed the descriptor since the copy was taken; m_Client
                // is then -1 and nothing is closed twice.
                if (m_Client == client) {
                    ::close(m_Client);
                    m_Client = -1;
                }
                continue;
            }
            m_BytesReceived.fetch_add(n);
            OnBytes(buffer, static_cast<int>(n));
        }
    }
}

// Frames may arrive in pieces or several at a time, so bytes gather in m_Pending until a frame is
// whole. Each frame's payload is answered as a message by itself; fragments are not joined here.
void TScriptedServerPeer::OnBytes(const std::uint8_t* data, int n) {
    std::vector<TPeerBytes> messages;
    TAnswer answer;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Pending.insert(m_Pending.end(), data, data + n);
        size_t at = 0;
        // Ten bytes are the smallest frame: four marker bytes, count, index, two length bytes and
        // the two that follow an empty payload.
        while (m_Pending.size() - at >= 10) {
            const std::uint8_t* f = m_Pending.data() + at;
            if (f[0] != 0xFD || f[1] != 0xFD || f[2] != 0xFD || f[3] != 0xFD) {
                // Out of step with the frames: moves on one byte at a time until the marker is
                // found.
                ++at;
                continue;
            }
            // The length is low byte first and counts the payload plus two bytes after it. A
            // payload of 3 bytes gives l = 5 and a frame of 13 bytes.
            const int l = f[6] | (f[7] << 8);
            if (m_Pending.size() - at < static_cast<size_t>(l) + 8) break;
            TFrame frame;
            frame.Connection = m_Connections.load();
            frame.Count = f[4];
            frame.Index = f[5];
            frame.Payload.assign(f + 8, f + 8 + (l - 2));
            frame.FrameBytes = l + 8;
            messages.push_back(frame.Payload);
            m_Frames.push_back(std::move(frame));
            at += static_cast<size_t>(l) + 8;
        }
        m_Pending.erase(m_Pending.begin(), m_Pending.begin() + static_cast<long>(at));
        // Copied so that it can be called after the lock is released: SendMessage takes m_Lock
        // again, and the mutex is not recursive.
        answer = m_Answer;
        m_Changed.notify_all();
    }
    if (!answer) return;
    for (const TPeerBytes& message : messages)
        for (const TPeerBytes& reply : answer(message)) SendMessage(reply);
}

// Counts connections accepted since the start, not open ones. The condition is tested before
// waiting, so one already met returns at once.
bool TScriptedServerPeer::WaitConnections(int n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_Connections.load() >= n; });
}

// m_Frames is not cleared by a new connection, so n covers the frames of earlier ones too.
bool TScriptedServerPeer::WaitFrames(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_Frames.size() >= n; });
}

std::vector<TScriptedServerPeer::TFrame> TScriptedServerPeer::Frames() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Frames;
}

// The size test keeps the comparison inside short payloads; an empty head matches every frame.
std::vector<TPeerBytes> TScriptedServerPeer::Received(const TPeerBytes& head) const {
    std::vector<TPeerBytes> out;
    std::lock_guard<std::mutex> guard(m_Lock);
    for (const TFrame& f : m_Frames)
        if (f.Payload.size() >= head.size() && std::equal(head.begin(), head.end(), f.Payload.begin()))
            out.push_back(f.Payload);
    return out;
}

// An empty function turns answering off. A batch already being answered keeps the copy it took.
void TScriptedServerPeer::SetAnswer(TAnswer answer) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Answer = std::move(answer);
}

// Holding the lock through the write keeps messages from different threads apart and the
// descriptor open until it ends.
bool TScriptedServerPeer::SendRaw(const TPeerBytes& bytes) {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_Client < 0) return false;
    return PeerWriteAll(m_Client, bytes.data(), bytes.size());
}

// The fragments are framed into one buffer and go out in a single SendRaw, so no other send can
// fall between them.
bool TScriptedServerPeer::SendMessage(const TPeerBytes& message) {
    TPeerBytes framed(static_cast<size_t>(FramedClientMessageSize(static_cast<int>(message.size()))));
    if (FrameClientMessage(message.data(), static_cast<int>(message.size()), framed.data(),
                           static_cast<int>(framed.size())) < 0)
        return false;
    return SendRaw(framed);
}

void TScriptedServerPeer::DropConnection() {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_Client >= 0) {
        ::shutdown(m_Client, SHUT_RDWR);
        ::close(m_Client);
        m_Client = -1;
    }
}

// An unknown user gets one reply, a user table without rows; a known one gets the rights table
// first. The packed table starts at byte 4 in the rights reply and, after the three version bytes,
// at byte 7 in the user reply.
std::vector<TPeerBytes> TScriptedServerPeer::LoginReplies(bool userFound, const std::uint8_t versionTag[3]) {
    std::vector<TPeerBytes> replies;
    TClientDataSet rights;
    rights.FieldDefs().Add("role_sysid", ftInteger);
    rights.FieldDefs().Add("action_sysid", ftInteger);
    rights.CreateDataSet();
    TClientDataSet user;
    for (const char* name : {"sys_id", "user_name", "pass_word", "emp_code", "emp_name", "role_id"})
        user.FieldDefs().Add(name, ftString, 64);
    user.CreateDataSet();
    if (userFound) {
        rights.Append();
        rights.FieldByName("role_sysid")->SetAsInteger(1);
        rights.FieldByName("action_sysid")->SetAsInteger(101);
        rights.Post();
        TPeerBytes r{2, 1, 1, 3};
        const TPeerBytes packed = PeerPacked(rights);
        r.insert(r.end(), packed.begin(), packed.end());
        replies.push_back(r);
        user.Append();
        user.FieldByName("sys_id")->SetAsString("7");
        user.FieldByName("user_name")->SetAsString("nurse");
        user.FieldByName("emp_code")->SetAsString("0007");
        user.FieldByName("emp_name")->SetAsString("护士");
        user.FieldByName("role_id")->SetAsString("1");
        user.Post();
    }
    TPeerBytes u{2, 1, 1, 1, versionTag[0], versionTag[1], versionTag[2]};
    const TPeerBytes packed = PeerPacked(user);
    u.insert(u.end(), packed.begin(), packed.end());
    replies.push_back(u);
    return replies;
}

// tableId travels as one byte, so it must lie within 0 to 255.
TPeerBytes TScriptedServerPeer::TableReply(int tableId) {
    TClientDataSet table;
    table.FieldDefs().Add("sys_id", ftString, 20);
    table.CreateDataSet();
    TPeerBytes reply{2, 1, 2, static_cast<std::uint8_t>(tableId)};
    const TPeerBytes packed = PeerPacked(table);
    reply.insert(reply.end(), packed.begin(), packed.end());
    return reply;
}

}  // namespace kvtest
