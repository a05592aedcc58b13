/*
 * Relays a client's connection to the real server and lets a test watch and alter the traffic. One
 * thread accepts the client, connects to the server, and turns the bytes of each direction into
 * whole messages, which are recorded, framed again and sent on. Requests starting with 2 and then
 * 10 or 11 never reach the server; the test's script answers them. The sockets and the link belong
 * to that thread, while the recorded lists, the injection queue, the script and the hold are
 * shared with the test under m_Lock.
 */
#include "uClientLinkProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "CycleBuffer.h"
#include "uClientLinkFrame.h"

namespace kvtest {

namespace {

// send may take only part of the data, so it repeats until all is written. MSG_NOSIGNAL turns a
// closed peer into an error return, where SIGPIPE would end the test process.
bool ProxyWriteAll(int fd, const std::uint8_t* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t k = ::send(fd, data + done, n - done, MSG_NOSIGNAL);
        if (k <= 0) return false;
        done += static_cast<size_t>(k);
    }
    return true;
}

}  // namespace

// The receiving half of each direction: a ring, the cutter and the assembler.
struct TClientLinkProxy::TLink {
    // Cutter keeps a pointer into Packet, so Packet must stay declared before it and must not be
    // resized.
    struct TSide {
        CycleBuffer<unsigned char> Ring{ClientLink::kRecvPacketSize};
        std::vector<unsigned char> Packet = std::vector<unsigned char>(ClientLink::kMaxFramePayload + 16);
        TClientFrameCutter Cutter{Packet.data(), static_cast<int>(Packet.size())};
        TClientMessageAssembler Assembler;
    };
    // Each direction has its own state, because a frame or message may be half received in one
    // while the other goes on.
    TSide FromClient, FromServer;
};

TClientLinkProxy::TClientLinkProxy(std::string serverHost, int serverPort)
    : m_Host(std::move(serverHost)), m_ServerPort(serverPort) {
    m_Listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_Listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_Listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_Listen, 4);
    // The port was left at zero, so the system picked a free one at bind; it is read back here for
    // the test to connect to.
    socklen_t len = sizeof addr;
    ::getsockname(m_Listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_Port = ntohs(addr.sin_port);
    // Without a pipe both ends are -1, which poll ignores; the loop then notices a stop or an
    // injection at its 50 ms timeout.
    if (::pipe2(m_Wake, O_CLOEXEC) != 0) m_Wake[0] = m_Wake[1] = -1;
    // Started last, because Run uses the listening socket and the pipe from its first round.
    m_Thread = std::thread([this] { Run(); });
}

// The order matters: clear the flag, wake the thread out of poll, join it, and only then close the
// descriptors it was using.
TClientLinkProxy::~TClientLinkProxy() {
    m_Running.store(false);
    if (m_Wake[1] >= 0) (void)!::write(m_Wake[1], "x", 1);
    if (m_Thread.joinable()) m_Thread.join();
    CloseLink();
    ::close(m_Listen);
    for (int fd : m_Wake)
        if (fd >= 0) ::close(fd);
}

// Drops both sides together, so neither peer keeps talking to half a link, and discards partly
// received messages. Called on the proxy thread, or by the destructor once that thread has ended.
// Queued injections are kept.
void TClientLinkProxy::CloseLink() {
    for (int* fd : {&m_Client, &m_Server})
        if (*fd >= 0) {
            ::shutdown(*fd, SHUT_RDWR);
            ::close(*fd);
            *fd = -1;
        }
    m_Link.reset();
    m_Connected.store(false);
}

void TClientLinkProxy::Accept() {
    const int accepted = ::accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) return;
    // A new client replaces the current one; the proxy serves one link at a time.
    CloseLink();
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(m_ServerPort));
    ::inet_pton(AF_INET, m_Host.c_str(), &addr.sin_addr);
    // If the server cannot be reached the client is disconnected too, and the proxy goes on
    // listening.
    if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(server);
        ::close(accepted);
        return;
    }
    m_Client = accepted;
    m_Server = server;
    m_Link = std::make_unique<TLink>();
    // Set only once both sockets and the link exist, since Inject takes it as the sign that a
    // client is there.
    m_Connected.store(true);
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Changed.notify_all();
}

void TClientLinkProxy::Run() {
    std::uint8_t wake[64];
    while (m_Running.load()) {
        pollfd fds[4] = {
            {m_Listen, POLLIN, 0}, {m_Wake[0], POLLIN, 0}, {m_Client, POLLIN, 0}, {m_Server, POLLIN, 0}};
        // Without a link only the listener and the wake pipe are polled.
        const int n = m_Client >= 0 ? 4 : 2;
        if (::poll(fds, n, 50) < 0) continue;
        // Empties the wake pipe; unread bytes would make each following poll return at once.
        if (fds[1].revents) (void)!::read(m_Wake[0], wake, sizeof wake);
        if (!m_Running.load()) break;
        if (fds[0].revents & POLLIN) Accept();
        if (n == 4 && m_Client >= 0) {
            bool ok = true;
            if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) ok = Pump(m_Client, true);
            if (ok && (fds[3].revents & (POLLIN | POLLHUP | POLLERR))) ok = Pump(m_Server, false);
            if (!ok) CloseLink();
        }
        // Injected messages go out here only, between whole forwarded messages.
        if (m_Client >= 0) SendInjected();
    }
}

// Reads once and handles each message completed by those bytes. False means the peer closed,
// reading or sending to the client failed, or the ring took nothing; the caller then closes the
// link.
bool TClientLinkProxy::Pump(int from, bool towardsServer) {
    std::uint8_t buffer[65536];
    const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    TLink::TSide& side = towardsServer ? m_Link->FromClient : m_Link->FromServer;
    int at = 0;
    while (at < got) {
        // The ring may take less than offered, so writing alternates with cutting, which frees
        // room for the rest.
        const int wrote = side.Ring.Write(buffer + at, static_cast<int>(got) - at);
        if (wrote <= 0) return false;
        at += wrote;
        std::vector<TBytes> messages;
        side.Cutter.Cut(side.Ring, [&](const TClientFrame& frame) {
            if (side.Assembler.Add(frame)) messages.emplace_back(side.Assembler.Message());
        });
        for (const TBytes& m : messages) {
            if (towardsServer) {
                OnClientMessage(m);
            } else {
                {
                    // Recorded before it is forwarded, so a message the client has received can
                    // already be found in FromServer().
                    std::lock_guard<std::mutex> guard(m_Lock);
                    m_FromServer.push_back(m);
                }
                if (!SendFramed(m_Client, m)) return false;
            }
        }
    }
    return true;
}

// Decides the way of one client message: held, forwarded to the server, or answered by the script.
// It is recorded in m_FromClient in all three cases. A held message goes no further, so a held
// request is neither listed in m_Requests nor answered.
void TClientLinkProxy::OnClientMessage(const TBytes& message) {
    const bool multiParam = message.size() >= 2 && message[0] == 2 && (message[1] == 10 || message[1] == 11);
    bool held = false;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_FromClient.push_back(message);
        // The hold runs with m_Lock taken, so it must not call proxy methods that lock it; that
        // would deadlock.
        held = m_Hold && m_Hold(message);
        m_Changed.notify_all();
    }
    if (held) return;
    if (!multiParam) {
        SendFramed(m_Server, message);
        return;
    }
    TScript script;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Requests.push_back(message);
        // The script is copied and run outside the lock, so it may call methods such as Requests()
        // or Inject(). The request is announced first, so WaitRequests can return before the
        // answers are queued.
        script = m_Script;
        m_Changed.notify_all();
    }
    // Without a script the request stays recorded but unanswered.
    if (!script) return;
    const std::vector<TBytes> answers = script(message);
    std::lock_guard<std::mutex> guard(m_Lock);
    for (const TBytes& a : answers) m_Inject.push_back(a);
}

// Frames a whole message into one buffer before writing. A closed descriptor (-1), an empty
// message or a framing error gives false with nothing sent.
bool TClientLinkProxy::SendFramed(int fd, const TBytes& message) {
    if (fd < 0 || message.empty()) return false;
    TBytes framed(static_cast<size_t>(FramedClientMessageSize(static_cast<int>(message.size()))));
    if (FrameClientMessage(message.data(), static_cast<int>(message.size()), framed.data(),
                           static_cast<int>(framed.size())) < 0)
        return false;
    return ProxyWriteAll(fd, framed.data(), framed.size());
}

// Sends the queue in order until it is empty. The lock is released while sending, so a slow client
// does not block the test's calls.
void TClientLinkProxy::SendInjected() {
    for (;;) {
        TBytes next;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            if (m_Inject.empty()) {
                m_Changed.notify_all();
                return;
            }
            next = std::move(m_Inject.front());
            m_Inject.pop_front();
            // Counts the message that has left the queue but is not yet written; without it
            // WaitInjected could report completion too early.
            ++m_Sending;
        }
        const bool sent = SendFramed(m_Client, next);
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            --m_Sending;
        }
        if (!sent) {
            CloseLink();
            return;
        }
    }
}

void TClientLinkProxy::SetScript(TScript script) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Script = std::move(script);
}

// True means queued, not delivered. The byte written to the pipe ends the thread's poll at once,
// so the message need not wait for the timeout.
bool TClientLinkProxy::Inject(const TBytes& message) {
    if (!m_Connected.load()) return false;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Inject.push_back(message);
    }
    if (m_Wake[1] >= 0) (void)!::write(m_Wake[1], "x", 1);
    return true;
}

// True once the queue is empty and no send is under way, false on timeout. It does not show that
// the client has read the messages.
bool TClientLinkProxy::WaitInjected(int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_Inject.empty() && m_Sending == 0; });
}

std::vector<TClientLinkProxy::TBytes> TClientLinkProxy::Requests() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Requests;
}

// The condition is checked at once and again after each notification, with m_Lock held, so it
// should look only at the list it is given and not call back into the proxy.
bool TClientLinkProxy::WaitRequests(const std::function<bool(const std::vector<TBytes>&)>& done,
                                    int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done(m_Requests); });
}

std::vector<TClientLinkProxy::TBytes> TClientLinkProxy::FromServer() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_FromServer;
}

std::vector<TClientLinkProxy::TBytes> TClientLinkProxy::FromClient() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_FromClient;
}

// Applies to messages completed after this call; an empty function holds nothing.
void TClientLinkProxy::SetHold(THold hold) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Hold = std::move(hold);
}

}  // namespace kvtest
