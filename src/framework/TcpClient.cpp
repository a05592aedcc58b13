/*
 * Runs one outgoing IPv4 connection that the owner's loop reads while other threads may send,
 * close or change the write interest. The order is InitSocket, Connect, then OnRun until it
 * returns false; received bytes go straight to the sink. Connect and OnRun set m_InRun and wait
 * without the mutex, so Close must not close the descriptor then: it sets m_CloseAsked and wakes
 * the wait through an eventfd. A second eventfd restarts a wait whose poll events are outdated.
 */
#include "TcpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace {

// One read resets the eventfd counter to zero however many writes it gathered; with nothing
// pending the non-blocking read returns at once.
void DrainTcpClientWake(int fd) {
    uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(fd, &count, sizeof count);
}

}  // namespace

TcpClient::TcpClient()
    : m_Buffer(new char[kBufferSize]),
      m_WakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      m_InterestFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

TcpClient::~TcpClient() {
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        if (m_Socket >= 0 && !m_InRun) {
            ::close(m_Socket);
            m_Socket = -1;
        }
    }
    delete[] m_Buffer;
    if (m_WakeFd >= 0) ::close(m_WakeFd);
    if (m_InterestFd >= 0) ::close(m_InterestFd);
}

void TcpClient::SetSelectTimeout(bool block, int sec, int usec) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Block = block;
    m_TimeoutSec = sec;
    m_TimeoutUsec = usec;
}

bool TcpClient::InitSocket() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_InRun) return false;  // a receive step still owns the old socket
    if (m_Socket >= 0) CloseLocked();
    // A wake left from an earlier Close would make the next Connect or OnRun end at once.
    DrainTcpClientWake(m_WakeFd);
    m_CloseAsked = false;
    m_Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    return m_Socket >= 0;
}

int TcpClient::Connect(const char* ip, int port) {
    int fd;
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        if (m_Socket < 0 || m_InRun) return -1;
        fd = m_Socket;
        m_InRun = true;  // Close now hands the socket over instead of closing it under us
    }
    int result = -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (ip && ::inet_pton(AF_INET, ip, &addr.sin_addr) == 1) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            result = 0;
        } else if (errno == EINPROGRESS || errno == EINTR) {
            // The wake descriptor is polled too, so Close can cut the wait short; a timeout leaves
            // result at -1.
            pollfd fds[2] = {{fd, POLLOUT, 0}, {m_WakeFd, POLLIN, 0}};
            int rc;
            do {
                rc = ::poll(fds, 2, kConnectTimeoutMs);
            } while (rc < 0 && errno == EINTR);
            if (rc > 0 && !(fds[1].revents & POLLIN)) {
                // POLLOUT says only that the attempt is over; SO_ERROR is 0 when it succeeded.
                int error = 0;
                socklen_t len = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) result = 0;
            }
        }
    }
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_InRun = false;
    // A Close during the wait wins even over a completed connect; a plain failure leaves the
    // socket open until Close or InitSocket.
    if (m_CloseAsked) {
        CloseLocked();
        result = -1;
    }
    return result;
}

void TcpClient::Close() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_Socket < 0) return;
    if (m_InRun) {
        // The receive step owns the descriptor while it waits: wake it and let it close.
        ::shutdown(m_Socket, SHUT_RDWR);
        m_CloseAsked = true;
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_WakeFd, &one, sizeof one);
        return;
    }
    CloseLocked();
}

void TcpClient::CloseLocked() {
    if (m_Socket >= 0) ::close(m_Socket);
    m_Socket = -1;
    m_CloseAsked = false;
    DrainTcpClientWake(m_WakeFd);
}

bool TcpClient::IsRun() const {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Socket >= 0 && !m_CloseAsked;
}

bool TcpClient::OnRun() {
    int fd;
    timespec timeout{};
    bool block;
    bool writeWanted;
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        if (m_Socket < 0 || m_InRun) return false;
        if (m_CloseAsked) {
            CloseLocked();
            return false;
        }
        fd = m_Socket;
        m_InRun = true;
        block = m_Block;
        writeWanted = m_WriteWanted;
        timeout.tv_sec = m_TimeoutSec;
        // 500000 microseconds become 500000000 ns. The value must stay below 1000000, or ppoll
        // fails with EINVAL and the step ends the connection.
        timeout.tv_nsec = static_cast<long>(m_TimeoutUsec) * 1000;
    }
    bool ended = false;
    const short events = static_cast<short>(POLLIN | (writeWanted ? POLLOUT : 0));
    pollfd fds[3] = {{fd, events, 0}, {m_WakeFd, POLLIN, 0}, {m_InterestFd, POLLIN, 0}};
    const int rc = ::ppoll(fds, 3, block ? nullptr : &timeout, nullptr);
    // SetWriteWanted changes the flag before it writes, so draining loses nothing: the next step
    // reads the flag anew.
    if (rc > 0 && (fds[2].revents & POLLIN)) DrainTcpClientWake(m_InterestFd);
    // The sink is called without the mutex, so it may call SendData, SetWriteWanted or Close,
    // which lock it.
    if (rc > 0 && (fds[0].revents & POLLOUT) && !(fds[1].revents & POLLIN) && m_Sink) m_Sink->OnWritable();
    if (rc < 0) {
        ended = errno != EINTR;
    } else if (rc > 0 && (fds[1].revents & POLLIN)) {
        ended = true;  // closed from another thread
    } else if (rc > 0 && (fds[0].revents & ~POLLOUT)) {
        const ssize_t n = ::recv(fd, m_Buffer, kBufferSize, 0);
        if (n > 0) {
            if (m_Sink) m_Sink->OnReceive(m_Buffer, static_cast<int>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            ended = true;
        }
    }
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_InRun = false;
    if (ended || m_CloseAsked) {
        // The one place a receive loop closes: after its own step, never under another thread.
        CloseLocked();
        return false;
    }
    return true;
}

void TcpClient::SetWriteWanted(bool wanted) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_WriteWanted == wanted) return;
    m_WriteWanted = wanted;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_InterestFd, &one, sizeof one);
}

// The mutex keeps the descriptor from being closed, and its number reused, during the send. A full
// socket buffer also gives -1, and MSG_NOSIGNAL turns a broken connection into an error instead of
// SIGPIPE.
int TcpClient::SendData(const char* data, int length) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_Socket < 0 || !data || length <= 0) return -1;
    const ssize_t n = ::send(m_Socket, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    return static_cast<int>(n);
}
