/*
 * Keeps one TCP connection to the server: the caller's thread connects and sends while a reader
 * thread collects what arrives. Connect opens the socket and then starts ReceiveLoop; Close joins
 * that thread before it closes the socket. A failed send or the end of the reader clears
 * m_Connected, but the socket and thread remain until Close, the next Connect or the destructor
 * clears them away.
 */
#include "uMonitorConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kvmon {

namespace {

// Connect with a time-out: non-blocking connect, poll, back to blocking.
int ConnectMonitorSocket(const std::string& host, int port, std::chrono::milliseconds timeout) {
    // IPv4 only, and only the first address found is tried. Every failure gives -1 with nothing
    // left open; otherwise the caller owns the descriptor.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return -1;
    const int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (fd < 0) {
        freeaddrinfo(found);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = connect(fd, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        rc = poll(&p, 1, static_cast<int>(timeout.count()));
        int error = 0;
        socklen_t len = sizeof(error);
        // The socket turns writable when the attempt ends, well or badly, so SO_ERROR has to tell
        // which. A time-out makes poll return 0, which must not pass for connect's success value.
        if (rc == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) {
            rc = 0;
        } else {
            rc = -1;
        }
    }
    if (rc != 0) {
        close(fd);
        return -1;
    }
    // Send relies on blocking mode, as it takes a would-block error for a lost connection.
    fcntl(fd, F_SETFL, flags);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // A server that stops reading must not hang a test for ever.
    timeval sendLimit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof(sendLimit));
    return fd;
}

}  // namespace

TMonitorConnection::~TMonitorConnection() {
    Close();
}

bool TMonitorConnection::Connect(const std::string& host, int port, std::chrono::milliseconds timeout) {
    // The old reader must be joined first: assigning to a std::thread that is still joinable
    // terminates the program.
    Close();
    m_Socket = ConnectMonitorSocket(host, port, timeout);
    if (m_Socket < 0) return false;
    // Both flags are set before the thread starts. With m_Stop still true the reader would leave
    // at once, and a later m_Connected = true could overwrite its report of a loss.
    m_Stop = false;
    m_Connected = true;
    m_Reader = std::thread([this] { ReceiveLoop(); });
    return true;
}

void TMonitorConnection::Close() {
    m_Stop = true;
    if (m_Reader.joinable()) m_Reader.join();
    if (m_Socket >= 0) {
        close(m_Socket);
        m_Socket = -1;
    }
    m_Connected = false;
    m_Arrived.notify_all();
}

bool TMonitorConnection::IsConnected() const {
    return m_Connected;
}

bool TMonitorConnection::Send(const Bytes& bytes) {
    // Held until the last byte is out, so that packets from two threads do not mix in the stream.
    std::lock_guard lock(m_SendMutex);
    if (!m_Connected) return false;
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(m_Socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // The 5 s send limit ends here too. Part of a packet may already be out, so the connection
        // is given up.
        if (n <= 0) {
            m_Connected = false;
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool TMonitorConnection::SendChunks(const std::vector<Bytes>& chunks, std::chrono::milliseconds gap) {
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(gap);
        if (!Send(chunks[i])) return false;
    }
    return true;
}

Bytes TMonitorConnection::Received() const {
    std::lock_guard lock(m_Mutex);
    return m_Received;
}

Bytes TMonitorConnection::TakeReceived() {
    std::lock_guard lock(m_Mutex);
    Bytes out;
    out.swap(m_Received);
    return out;
}

bool TMonitorConnection::WaitForBytes(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_Mutex);
    // m_Total is not lowered by TakeReceived, so count includes bytes already taken: after 10 of
    // them, a wait for 15 needs five more. A lost connection ends the wait early.
    m_Arrived.wait_for(lock, timeout, [&] { return m_Total >= count || !m_Connected; });
    return m_Total >= count;
}

void TMonitorConnection::ReceiveLoop() {
    uint8_t buffer[65536];
    while (!m_Stop) {
        pollfd p{m_Socket, POLLIN, 0};
        const int rc = poll(&p, 1, 100);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) break;
        if (rc == 0) continue;
        const ssize_t n = recv(m_Socket, buffer, sizeof(buffer), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Zero means the server has closed its side.
        if (n <= 0) break;
        {
            std::lock_guard lock(m_Mutex);
            m_Received.insert(m_Received.end(), buffer, buffer + n);
            m_Total += static_cast<size_t>(n);
        }
        m_Arrived.notify_all();
    }
    {
        // Under the mutex, the change cannot slip in between a waiter's check and its sleep, which
        // would cost it the wake-up.
        std::lock_guard lock(m_Mutex);
        m_Connected = false;
    }
    m_Arrived.notify_all();
}

}  // namespace kvmon
