/*
 * Listens on a loopback port and keeps the bytes it reads for a test to inspect. The constructor
 * sets up the listener and then starts a thread in Loop, which accepts and reads; Received, Send
 * and Drop run on the caller's thread and share the current connection and the stored bytes with
 * it under m_Mutex.
 */
#include "uForwardTarget.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvmon {

TForwardTarget::TForwardTarget(bool reading) : m_Reading(reading) {
    m_Listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(m_Listen, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);  // inherited by accepted sockets
    // The port stays 0, so the system picks a free one, and getsockname reads it back for Port().
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_Listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_Listen, 8);
    socklen_t len = sizeof addr;
    ::getsockname(m_Listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_Port = ntohs(addr.sin_port);
    m_Thread = std::thread([this] { Loop(); });
}

TForwardTarget::~TForwardTarget() {
    // The thread is joined before the sockets are closed because Loop still polls them; its 20 ms
    // poll limit keeps the wait short.
    m_Stop = true;
    m_Thread.join();
    if (m_Conn >= 0) ::close(m_Conn);
    ::close(m_Listen);
}

void TForwardTarget::Loop() {
    std::vector<uint8_t> buffer(65536);
    while (!m_Stop) {
        int conn;
        {
            std::lock_guard g(m_Mutex);
            conn = m_Conn;
        }
        // With no events asked for, poll still reports errors and hang-ups, so a target that does
        // not read leaves data in the kernel's buffer but notices a broken connection.
        pollfd fds[2] = {{m_Listen, POLLIN, 0}, {conn, static_cast<short>(m_Reading ? POLLIN : 0), 0}};
        if (::poll(fds, conn >= 0 ? 2 : 1, 20) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                std::lock_guard g(m_Mutex);
                if (m_Conn >= 0) ::close(m_Conn);  // the sender has moved on to the new one
                m_Conn = fd;
                ++m_Connections;
            }
            // conn may be the connection just replaced, so the next round fetches the current one.
            continue;
        }
        if (conn >= 0 && fds[1].revents) {
            const ssize_t n = ::recv(conn, buffer.data(), buffer.size(), 0);
            std::lock_guard g(m_Mutex);
            if (n > 0) {
                m_Received.insert(m_Received.end(), buffer.begin(), buffer.begin() + n);
            } else if (m_Conn == conn) {
                ::close(m_Conn);
                m_Conn = -1;
            }
        }
    }
}

Bytes TForwardTarget::Received() const {
    std::lock_guard g(m_Mutex);
    return m_Received;
}

bool TForwardTarget::Send(const Bytes& bytes) {
    std::lock_guard g(m_Mutex);
    if (m_Conn < 0) return false;
    // A send that takes only part of the bytes also counts as failure.
    return ::send(m_Conn, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

void TForwardTarget::Drop() {
    std::lock_guard g(m_Mutex);
    if (m_Conn >= 0) ::close(m_Conn);
    m_Conn = -1;
}

bool TForwardTarget::WaitForBytes(size_t count, std::chrono::milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (Received().size() >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A last look catches bytes that came during the final sleep.
    return Received().size() >= count;
}

}  // namespace kvmon
