/*
 * Accepts IPv4 connections on one thread and spreads them over a fixed set of cells, whose own
 * threads then serve them. The calls go InitSocket, Bind, Listen, Start; each accepted socket
 * becomes a CellClient in the least loaded cell. Sends and lookups walk the cells, and a cell
 * reports each departure through SlotFreed, which lets an accept loop waiting at the limit go on.
 * m_Cells has no lock: it is filled before the accept thread starts and emptied after the threads
 * have ended, so senders must be finished before Close.
 */
#include "TcpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "CellClient.h"
#include "CellServer.h"
#include "uLog.h"

TcpServer::TcpServer() : m_WakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

TcpServer::~TcpServer() {
    Close();
    if (m_WakeFd >= 0) ::close(m_WakeFd);
}

bool TcpServer::InitSocket() {
    // Opening again is a full restart: Close also stops and deletes the cells of the previous run.
    if (m_Listen >= 0) Close();
    m_Listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (m_Listen < 0) return false;
    const int on = 1;
    // A restarted server must be able to bind while old connections linger in TIME_WAIT.
    ::setsockopt(m_Listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    timeval timeout{0, 500000};
    const bool sndOk = ::setsockopt(m_Listen, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) == 0;
    const bool rcvOk = ::setsockopt(m_Listen, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0;
    return sndOk && rcvOk;
}

// The address must be in dotted numeric form, as inet_pton resolves no host names. The port must
// lie in 0 to 65535, because the cast keeps only the low 16 bits.
bool TcpServer::Bind(const char* ip, int port) {
    if (m_Listen < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (ip) {
        if (::inet_pton(AF_INET, ip, &addr.sin_addr) != 1) return false;
    } else {
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
    }
    return ::bind(m_Listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

bool TcpServer::Listen(int backlog) {
    return m_Listen >= 0 && ::listen(m_Listen, backlog) == 0;
}

int TcpServer::GetPort() const {
    if (m_Listen < 0) return 0;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(m_Listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

void TcpServer::Start(int n) {
    for (int i = 0; i < n; ++i) {
        auto* cell = new CellServer(i);
        m_Cells.push_back(cell);
        // The sink and the leave signal are set before the cell's thread exists, so that thread
        // never sees them change.
        cell->SetNetEvent(this);
        cell->SetLeaveSignal([this] { SlotFreed(); });
        cell->Start();
    }
    m_CellCount = n;
    // Set before the thread starts, or AcceptLoop could find it false and return at once.
    m_Run = true;
    m_AcceptThread = std::thread([this] { AcceptLoop(); });
}

int TcpServer::GetClientCount() const {
    int sum = 0;
    for (const CellServer* cell : m_Cells) sum += static_cast<int>(cell->GetClientCount());
    return sum;
}

void TcpServer::SlotFreed() {
    {
        // Taking the mutex before the notify closes a gap: a waiter that has just found its
        // condition false is already asleep when the notify comes, so it can't miss it.
        std::lock_guard<std::mutex> guard(m_SlotMutex);
        ++m_LeaveSeq;
    }
    m_SlotFreed.notify_all();
}

void TcpServer::AcceptLoop() {
    while (m_Run.load()) {
        if (GetClientCount() >= m_MaxClients.load()) {
            // At the limit the connection waits in the listen queue until one leaves.
            std::unique_lock<std::mutex> lock(m_SlotMutex);
            m_SlotFreed.wait_for(lock, std::chrono::milliseconds(500),
                                 [this] { return !m_Run.load() || GetClientCount() < m_MaxClients.load(); });
            continue;
        }
        pollfd fds[2] = {{m_Listen, POLLIN, 0}, {m_WakeFd, POLLIN, 0}};
        const int rc = ::poll(fds, 2, 500);
        if (rc < 0) {
            if (errno == EINTR) continue;
            // The pause of 100 ms after this keeps a lasting poll failure from spinning and
            // flooding the log.
            KV_LOG_ERROR("TcpServer::AcceptLoop", "poll failed: %s", strerror(errno));
            ::usleep(100000);
            continue;
        }
        if (!m_Run.load()) break;
        if (!(fds[0].revents & POLLIN)) continue;
        // SetMaxClients may have lowered the limit during the poll; the connection then stays in
        // the listen queue.
        if (GetClientCount() >= m_MaxClients.load()) continue;
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        const int fd =
            ::accept4(m_Listen, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) continue;  // the peer gave up meanwhile, or no descriptor free
        // Each pass sends everything queued in one call: Nagle would only hold the tail back.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char ip[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &addr.sin_addr, ip, sizeof ip);
        AddClientToCellServer(static_cast<unsigned>(fd), ip);
    }
}

void TcpServer::AddClientToCellServer(unsigned socket, const char* ip) {
    if (m_Cells.empty()) {
        ::close(static_cast<int>(socket));
        return;
    }
    // Ties go to the lowest index: with counts 3, 1, 1 the second cell is chosen. If even the
    // least loaded cell is full, all are, so two cells hold at most 200 connections and the next
    // is closed at once, whatever m_MaxClients allows.
    CellServer* chosen = m_Cells[0];
    for (CellServer* cell : m_Cells)
        if (cell->GetClientCount() < chosen->GetClientCount()) chosen = cell;
    if (chosen->GetClientCount() >= static_cast<unsigned>(CellServer::kMaxClients)) {
        ::close(static_cast<int>(socket));
        return;
    }
    auto* client = new CellClient(chosen->GetRecvScratch(), chosen->GetSendScratch(), ip, socket);
    // The cell owns the client from here on and its thread may drop it at any time, so the log
    // line prints the pointer without following it.
    chosen->AddClient(client);
    KV_LOG_DEBUG("TcpServer::AddClientToCellServer", "clients:%p,clientFd:%d连入!",
                 static_cast<void*>(client), socket);
}

int TcpServer::SendToAll(const void* data, int length) {
    int refused = 0;
    for (CellServer* cell : m_Cells) refused += cell->SendToAll(data, length);
    return refused;
}

void TcpServer::SendToFirst(const void* data, int length) {
    if (!m_Cells.empty()) m_Cells[0]->SendToFirst(data, length);
}

int TcpServer::SendToClient(unsigned socket, const void* data, int length) {
    for (CellServer* cell : m_Cells) {
        const int n = cell->SendToClient(socket, data, length);
        // Any other result, a refusal included, comes from the cell that holds the connection and
        // ends the search.
        if (n != CellServer::kNoClient) return n;
    }
    return CellServer::kNoClient;
}

int TcpServer::SendToConnection(const CellClient* client, const void* data, int length) {
    for (CellServer* cell : m_Cells) {
        const int n = cell->SendToConnection(client, data, length);
        if (n != CellServer::kNoClient) return n;
    }
    return CellServer::kNoClient;
}

void TcpServer::CloseConnection(const CellClient* client) {
    // The holder isn't known here, so every cell gets the request; the pointer is passed on
    // without being followed.
    for (CellServer* cell : m_Cells) cell->RequestClose(client);
}

CellClient* TcpServer::FindClient(unsigned socket) {
    for (CellServer* cell : m_Cells)
        if (CellClient* client = cell->FindClient(socket)) return client;
    return nullptr;
}

// Must not run on the accept thread or a cell's thread, since it joins them. The accept thread
// ends first because it adds clients to the cells; then all cells stop before the first is
// deleted, as a handler still running in one may send through another.
void TcpServer::Close() {
    m_Run = false;
    if (m_WakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_WakeFd, &one, sizeof one);
    }
    // The eventfd ends the poll, but a loop waiting at the limit sleeps on the condition variable
    // and needs this.
    SlotFreed();
    if (m_AcceptThread.joinable()) m_AcceptThread.join();
    for (CellServer* cell : m_Cells) cell->Stop();
    for (CellServer* cell : m_Cells) delete cell;
    m_Cells.clear();
    m_CellCount = 0;
    if (m_Listen >= 0) {
        ::close(m_Listen);
        m_Listen = -1;
    }
    if (m_WakeFd >= 0) {
        // Takes back the wake written above, so that it doesn't cut short the first poll after a
        // new Start.
        uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(m_WakeFd, &count, sizeof count);
    }
}

// Joins come from the accept thread and leaves from several cell threads, hence the lock around a
// plain int.
void TcpServer::OnNetJoin(CellClient* client) {
    std::lock_guard<std::mutex> lock(m_CountLock);
    ++m_ConnectionCount;
}

void TcpServer::OnNetLeave(CellClient* client) {
    std::lock_guard<std::mutex> lock(m_CountLock);
    --m_ConnectionCount;
}

void TcpServer::OnNetMsg(CellClient* client, int cellIndex) {}
