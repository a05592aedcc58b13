#include "CellClient.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

#include "CellServer.h"

CellClient::CellClient(unsigned char* recvScratch, unsigned char* sendScratch, const char* ip,
                       unsigned socket)
    : m_Socket(socket),
      m_RecvBuffer(kRingSize),
      m_SendBuffer(kRingSize),
      m_RecvScratch(recvScratch),
      m_SendScratch(sendScratch),
      m_IP(ip ? ip : "") {}

CellClient::~CellClient() = default;

int CellClient::SendData(const void* data, int length) {
    if (!data || length <= 0) return 0;
    int written;
    {
        KV_AUTOLOCK(&m_Lock);
        // All or nothing: a message is never cut in the ring.
        if (m_SendBuffer.GetFreeSize() < length) return -1;
        written = m_SendBuffer.Write(static_cast<const unsigned char*>(data), length);
    }
    if (m_Cell) m_Cell->Wake();
    return written;
}

int CellClient::GetSendPending() {
    KV_AUTOLOCK(&m_Lock);
    return m_SendBuffer.GetDataSize();
}

int CellClient::RecvData() {
    int room = m_RecvBuffer.GetFreeSize();
    if (!m_RecvScratch || room <= 0) return 1;
    if (room > kRingSize) room = kRingSize;
    const ssize_t n = ::recv(static_cast<int>(m_Socket), m_RecvScratch, static_cast<size_t>(room), 0);
    if (n > 0) {
        m_RecvBuffer.Write(m_RecvScratch, static_cast<int>(n));
        return static_cast<int>(n);
    }
    if (n == 0) return 0;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return kRecvNothing;
    return -1;
}

int CellClient::FlushSend() {
    const unsigned char* first;
    const unsigned char* second;
    int firstCount, secondCount;
    {
        KV_AUTOLOCK(&m_Lock);
        if (m_SendBuffer.GetReadRegions(first, firstCount, second, secondCount) == 0) {
            m_WantWrite = false;
            return 0;
        }
    }
    // The send runs without the lock: writers only fill the free part of the ring and
    // only this thread takes data out, so the pieces stay put until the Discard below.
    iovec parts[2] = {{const_cast<unsigned char*>(first), static_cast<size_t>(firstCount)},
                      {const_cast<unsigned char*>(second), static_cast<size_t>(secondCount)}};
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = secondCount > 0 ? 2 : 1;
    const ssize_t n = ::sendmsg(static_cast<int>(m_Socket), &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
        KV_AUTOLOCK(&m_Lock);
        // Only what the socket took leaves the ring; the rest goes in a later pass.
        m_SendBuffer.Discard(static_cast<int>(n));
        // A short send means the socket is full: wait until it can take more.
        m_WantWrite = n < static_cast<ssize_t>(firstCount) + secondCount;
        return static_cast<int>(n);
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        m_WantWrite = true;
        return 0;
    }
    if (errno == EINTR) return 0;
    return -1;
}
