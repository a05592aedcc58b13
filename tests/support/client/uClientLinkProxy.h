#pragma once
// A man in the middle of the client link for tests: listens on loopback
// (port 0), connects each accepted client to the real server and forwards
// whole messages both ways with the link's own frame code. Towards the
// client it injects scripted messages, only between whole messages; the
// multi-parameter requests [2,10] and [2,11], which the server does not
// serve, it answers from a script and records instead of forwarding.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvtest {

class TClientLinkProxy {
public:
    using TBytes = std::vector<std::uint8_t>;
    // The answers to one [2,10] or [2,11] request (whole messages).
    using TScript = std::function<std::vector<TBytes>(const TBytes& request)>;

    TClientLinkProxy(std::string serverHost, int serverPort);
    ~TClientLinkProxy();
    TClientLinkProxy(const TClientLinkProxy&) = delete;
    TClientLinkProxy& operator=(const TClientLinkProxy&) = delete;

    int Port() const { return m_Port; }
    bool Connected() const { return m_Connected.load(); }
    void SetScript(TScript script);
    // Queues a message towards the client; false while no client is joined.
    bool Inject(const TBytes& message);
    // Waits until every injected message went out.
    bool WaitInjected(int timeoutMs) const;

    // The [2,10] and [2,11] requests of the client, in order.
    std::vector<TBytes> Requests() const;
    bool WaitRequests(const std::function<bool(const std::vector<TBytes>&)>& done, int timeoutMs) const;
    // Messages the server sent to the client, in order.
    std::vector<TBytes> FromServer() const;
    // Every message the client sent, in order (forwarded or not).
    std::vector<TBytes> FromClient() const;
    // Client messages for which hold answers true are recorded, never forwarded
    // (a server that does not answer them); none forwards all.
    using THold = std::function<bool(const TBytes& message)>;
    void SetHold(THold hold);

private:
    struct TLink;
    void Run();
    void Accept();
    void CloseLink();
    bool Pump(int from, bool towardsServer);
    void OnClientMessage(const TBytes& message);
    bool SendFramed(int fd, const TBytes& message);
    void SendInjected();

    std::string m_Host;
    int m_ServerPort;
    int m_Listen = -1;
    int m_Port = 0;
    int m_Wake[2] = {-1, -1};
    int m_Client = -1, m_Server = -1;
    std::atomic<bool> m_Running{true};
    std::atomic<bool> m_Connected{false};
    std::unique_ptr<TLink> m_Link;

    mutable std::mutex m_Lock;
    mutable std::condition_variable m_Changed;
    TScript m_Script;
    std::deque<TBytes> m_Inject;
    int m_Sending = 0;  // taken from m_Inject, not yet written
    std::vector<TBytes> m_Requests;
    std::vector<TBytes> m_FromServer;
    std::vector<TBytes> m_FromClient;
    THold m_Hold;
    std::thread m_Thread;
};

}  // namespace kvtest
