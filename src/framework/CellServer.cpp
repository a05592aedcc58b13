/*
 * Runs one thread that serves a set of client sockets with poll. New clients and close requests
 * come from other threads in lists under m_PendingLock, and an eventfd wakes the poll. The cell
 * thread takes them over at the start of a pass, then reads, then sends. While it runs, only that
 * thread changes m_Clients, under m_MapLock, which other threads take to find clients and queue
 * data. Where both locks are held, m_PendingLock comes first; the reverse order could deadlock.
 */
#include "CellServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "CellClient.h"
#include "INetEvent.h"
#include "uLog.h"

CellServer::CellServer(int index)
    : m_WakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      m_RecvScratch(new unsigned char[kScratchSize]),
      m_SendScratch(new unsigned char[kScratchSize]),
      m_Index(index) {}

CellServer::~CellServer() {
    // The thread has to end before the clients are freed, since it uses them without a lock.
    Stop();
    for (auto& [socket, client] : m_Clients) {
        ::close(static_cast<int>(socket));
        delete client;
    }
    for (CellClient* client : m_Pending) {
        ::close(static_cast<int>(client->GetSocket()));
        delete client;
    }
    delete[] m_RecvScratch;
    delete[] m_SendScratch;
    if (m_WakeFd >= 0) ::close(m_WakeFd);
}

void CellServer::Start() {
    if (m_Thread.joinable()) return;
    m_Run = true;
    m_Thread = std::thread([this] { OnRun(); });
}

void CellServer::Stop() {
    // Set before the write, so that the woken thread sees it when it tests m_Run after the poll.
    // Not to be called on the cell thread, which would then join itself.
    m_Run = false;
    if (m_WakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_WakeFd, &one, sizeof one);
    }
    if (m_Thread.joinable()) m_Thread.join();
}

void CellServer::Wake() {
    // One wake-up per pass is enough, however many messages are queued.
    if (m_WakePending.exchange(true)) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_WakeFd, &one, sizeof one);
}

void CellServer::AddClient(CellClient* client) {
    client->m_Cell = this;
    {
        // Both locks across OnNetJoin: the cell cannot serve (or drop) the client before its join is raised.
        KV_AUTOLOCK(&m_PendingLock);
        m_Pending.push_back(client);
        // Counted while still pending; OnClientLeave takes it off again.
        m_ClientCount.fetch_add(1);
        m_HasPending = true;
        KV_AUTOLOCK(&m_MapLock);
        if (m_Sink) m_Sink->OnNetJoin(client);
    }
    Wake();
}

void CellServer::MovePending() {
    if (!m_HasPending.load()) return;
    KV_AUTOLOCK(&m_PendingLock);
    {
        KV_AUTOLOCK(&m_MapLock);
        for (CellClient* client : m_Pending) m_Clients[client->GetSocket()] = client;
    }
    m_Changed = true;
    m_Pending.clear();
    m_HasPending = false;
}

void CellServer::RequestClose(const CellClient* client) {
    {
        KV_AUTOLOCK(&m_PendingLock);
        m_CloseRequests.push_back(client);
        m_HasCloseRequests = true;
    }
    Wake();
}

void CellServer::CloseRequested() {
    if (!m_HasCloseRequests.load()) return;
    std::vector<const CellClient*> requests;
    {
        // Cleared before the swap: a request that comes in later sets it again, so at worst one
        // pass finds an empty list.
        m_HasCloseRequests = false;
        KV_AUTOLOCK(&m_PendingLock);
        requests.swap(m_CloseRequests);
    }
    // The requested pointers are only compared, never dereferenced, as a client may have left
    // meanwhile. What is found stays valid after the lock, because only this thread removes
    // clients.
    for (const CellClient* wanted : requests) {
        CellClient* found = nullptr;
        {
            KV_AUTOLOCK(&m_MapLock);
            for (auto& [socket, client] : m_Clients)
                if (client == wanted) found = client;
        }
        if (found) OnClientLeave(found);  // rebuilds the poll list (m_Changed)
    }
}

void CellServer::OnRun() {
    std::vector<CellClient*> polled;
    std::vector<pollfd> fds;
    while (m_Run.load()) {
        MovePending();
        CloseRequested();
        if (m_Changed) {
            m_Changed = false;
            polled.clear();
            for (auto& [socket, client] : m_Clients) {
                if (polled.size() >= static_cast<size_t>(kMaxClients)) break;
                polled.push_back(client);
            }
        }
        fds.resize(polled.size() + 1);
        // Slot 0 is the wake-up, so the result for polled[i] is in fds[i + 1]; the passes below
        // rely on that shift.
        fds[0] = pollfd{m_WakeFd, POLLIN, 0};
        for (size_t i = 0; i < polled.size(); ++i) {
            CellClient* client = polled[i];
            short events = 0;
            // A full receive ring is not read until the handler drains it.
            if (!client->m_RecvBuffer.IsFull() && client->m_RecvBuffer.GetFreeSize() > 0) events |= POLLIN;
            if (client->m_WantWrite) events |= POLLOUT;
            fds[i + 1] = pollfd{static_cast<int>(client->GetSocket()), events, 0};
        }

        const int rc = ::poll(fds.data(), fds.size(), kPollTimeoutMs);
        if (rc < 0) {
            if (errno == EINTR) continue;
            KV_LOG_ERROR("CellServer::OnRun", "CellServer%d poll failed: %s", m_Index, strerror(errno));
            ::usleep(10000);  // the pass is repeated; do not spin on a lasting error
            continue;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            [[maybe_unused]] ssize_t n = ::read(m_WakeFd, &count, sizeof count);
        }
        // Cleared after the drain: a message queued from here on wakes the next poll.
        m_WakePending = false;
        if (!m_Run.load()) break;

        // Read pass.
        for (size_t i = 0; i < polled.size(); ++i) {
            CellClient* client = polled[i];
            const short re = fds[i + 1].revents;
            // With a full ring RecvData reads nothing and returns 1, so OnNetMsg still runs and
            // the handler gets another chance to drain it.
            const bool ringFull = client->m_RecvBuffer.GetFreeSize() == 0;
            if (!(re & (POLLIN | POLLHUP | POLLERR)) && !ringFull) continue;
            const int n = client->RecvData();
            if (n == CellClient::kRecvNothing) continue;
            if (n <= 0) {
                OnClientLeave(client);
                // The client may be deleted by now, so its pointer must not reach the send pass.
                polled[i] = nullptr;
                continue;
            }
            if (m_Sink) m_Sink->OnNetMsg(client, m_Index);
        }
        // Both lists shrink together to keep the shift. With A, null, C the pass at i = 1 erases
        // polled[1] and fds[2], and C then sits at polled[1] with its result in fds[2]. The --i
        // makes the loop look at that index again; at i = 0 it wraps round and ++i brings it back
        // to 0.
        for (size_t i = 0; i < polled.size(); ++i) {
            if (!polled[i]) {
                polled.erase(polled.begin() + static_cast<long>(i));
                fds.erase(fds.begin() + static_cast<long>(i) + 1);
                --i;
            }
        }

        // Send pass.
        for (size_t i = 0; i < polled.size(); ++i) {
            // Clients not waiting for room are flushed on each pass, as data queued by other
            // threads shows up in no poll event. This also sends a message queued just before
            // m_WakePending was cleared, whose Wake wrote nothing.
            CellClient* client = polled[i];
            // A socket that was full is tried again only when it can take more.
            if (client->m_WantWrite && !(fds[i + 1].revents & (POLLOUT | POLLERR | POLLHUP))) continue;
            if (client->FlushSend() == -1) {
                OnClientLeave(client);
                polled[i] = nullptr;
            }
        }
    }
}

void CellServer::OnClientLeave(CellClient* client) {
    {
        KV_AUTOLOCK(&m_MapLock);
        KV_LOG_DEBUG("CellServer::OnClientLeave",
                     "cellServer:%d,clients:%p,clientFd:%d退出！clients Count:%d\n", m_Index,
                     static_cast<void*>(client), client->GetSocket(), static_cast<int>(m_Clients.size()));
        if (m_Sink) m_Sink->OnNetLeave(client);
        m_Changed = true;
        // Once closed, the number can go to a new connection. The erase cannot hit that one, since
        // only this thread fills the map, in MovePending.
        const unsigned socket = client->GetSocket();
        ::close(static_cast<int>(socket));
        m_Clients.erase(socket);
        m_ClientCount.fetch_sub(1);
    }
    {
        // A request for it must not hit a later connection that gets the same address.
        KV_AUTOLOCK(&m_PendingLock);
        std::erase(m_CloseRequests, client);
    }
    // A true from OnNetRelease leaves the deleting to the sink. The client must not be used after
    // this line.
    if (!m_Sink || !m_Sink->OnNetRelease(client)) delete client;
    if (m_LeaveSignal) m_LeaveSignal();
}

int CellServer::SendToAll(const void* data, int length) {
    // Connections not yet moved into the map count too: one accepted a moment
    // ago must not miss what its own join set off. Same lock order as AddClient.
    KV_AUTOLOCK(&m_PendingLock);
    KV_AUTOLOCK(&m_MapLock);
    int refusedHere = 0;
    auto send = [&](unsigned socket, CellClient* client) {
        // A client whose send ring is full misses this message: never silently.
        if (client->SendData(data, length) >= 0) return;
        ++refusedHere;
        const long refused = ++m_RefusedSends;
        // Logs refusals 1, 1000, 2000 and so on, so that a client that stays full does not flood
        // the log.
        if (refused == 1 || refused % 1000 == 0)
            KV_LOG_WARN("CellServer::SendToAll",
                        "CellServer%d: send ring of socket %u full, %d bytes not queued (%ld so far)",
                        m_Index, socket, length, refused);
    };
    for (auto& [socket, client] : m_Clients) send(socket, client);
    for (CellClient* client : m_Pending) send(client->GetSocket(), client);
    return refusedHere;
}

void CellServer::SendToFirst(const void* data, int length) {
    KV_AUTOLOCK(&m_MapLock);
    if (!m_Clients.empty()) m_Clients.begin()->second->SendData(data, length);
}

int CellServer::SendToClient(unsigned socket, const void* data, int length) {
    // Held while the data is queued, so that the cell thread cannot delete the client midway.
    KV_AUTOLOCK(&m_MapLock);
    auto it = m_Clients.find(socket);
    if (it == m_Clients.end()) return kNoClient;
    return it->second->SendData(data, length);
}

// Matches the connection object rather than its socket number, which a later connection may have
// been given. The pointer is only compared until it is found in the map.
int CellServer::SendToConnection(const CellClient* wanted, const void* data, int length) {
    KV_AUTOLOCK(&m_MapLock);
    for (auto& [socket, client] : m_Clients)
        if (client == wanted) return client->SendData(data, length);
    return kNoClient;
}

// Finds only clients already moved into the map; one still pending gives null.
CellClient* CellServer::FindClient(unsigned socket) {
    KV_AUTOLOCK(&m_MapLock);
    auto it = m_Clients.find(socket);
    return it == m_Clients.end() ? nullptr : it->second;
}
