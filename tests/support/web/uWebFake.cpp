/*
 * Plays a web service with a real httplib server on a thread of its own, so that clients are
 * tested over an actual socket. Each request is recorded and announced first, then answered from
 * the queued replies of its path, after those from the fixed one, and with 404 when there is
 * neither. One condition variable serves both the tests that wait for requests and the handlers
 * that sit out a delay, which lets Stop cut a delay short.
 */
#include "uWebFake.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kvtest {

// Lock guards the reply maps, the record and Stopping, because httplib runs the handlers on its
// own threads while the test changes and reads the same data.
struct TWebFake::TImpl {
    httplib::Server Server;
    std::thread Thread;
    mutable std::mutex Lock;
    mutable std::condition_variable Arrived;
    std::map<std::string, TWebFakeReply> Fixed;
    std::map<std::string, std::deque<TWebFakeReply>> Queued;
    std::vector<TWebFakeRequest> Seen;
    bool Stopping = false;

    bool NextReply(const std::string& path, TWebFakeReply& reply) {
        std::lock_guard<std::mutex> g(Lock);
        auto q = Queued.find(path);
        if (q != Queued.end() && !q->second.empty()) {
            // Queued replies are used up: with A queued and B fixed, a path answers A once and B
            // from then on.
            reply = q->second.front();
            q->second.pop_front();
            return true;
        }
        auto f = Fixed.find(path);
        if (f == Fixed.end()) return false;
        reply = f->second;
        return true;
    }

    void Handle(const httplib::Request& req, httplib::Response& res) {
        TWebFakeRequest r;
        r.Path = req.path;
        r.Method = req.method;
        for (const auto& [k, v] : req.headers) r.Headers.emplace(k, v);
        r.PartCount = static_cast<int>(req.files.size());
        if (!req.files.empty()) {
            const httplib::MultipartFormData& part = req.files.begin()->second;
            r.Field = part.name;
            r.Raw = part.content;
            r.Decoded = UrlDecode(part.content);
            r.PartFileName = part.filename;
            r.PartContentType = part.content_type;
        }
        {
            std::lock_guard<std::mutex> g(Lock);
            // Recorded before a reply is chosen or delayed, so a test can see a request that is
            // still waiting for its answer, and also one that gets 404.
            Seen.push_back(std::move(r));
        }
        Arrived.notify_all();
        TWebFakeReply reply;
        if (!NextReply(req.path, reply)) {
            res.status = 404;
            return;
        }
        if (reply.DelayMs > 0) {
            std::unique_lock<std::mutex> g(Lock);
            // wait_for gives up the lock while it waits, so other requests go on meanwhile. The
            // predicate ignores wake-ups caused by their arrival; only Stopping ends the delay
            // early.
            Arrived.wait_for(g, std::chrono::milliseconds(reply.DelayMs), [this] { return Stopping; });
        }
        // A redirect takes precedence: Status, Body and HangUp are not looked at.
        if (!reply.RedirectTo.empty()) {
            res.set_redirect(reply.RedirectTo);
            return;
        }
        res.status = reply.Status;
        if (reply.HangUp) {
            // The response announces 1024 bytes, but the provider fails on its first call, so the
            // client has the headers and then loses the connection.
            res.set_content_provider(1024, "text/plain",
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        res.set_content(reply.Body, "application/json; charset=utf-8");
    }
};

TWebFake::TWebFake() : m_Impl(std::make_unique<TImpl>()) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { m_Impl->Handle(req, res); };
    m_Impl->Server.Post(R"(/.*)", handler);
    m_Impl->Server.Get(R"(/.*)", handler);
    m_Impl->Server.set_read_timeout(5, 0);
    // Binding happens here and not on the thread, so the port is known when the constructor
    // returns.
    m_Port = m_Impl->Server.bind_to_any_port("127.0.0.1");
    m_Impl->Thread = std::thread([this] { m_Impl->Server.listen_after_bind(); });
    // Bound already: connections wait in the backlog until the loop runs.
    for (int i = 0; i < 2000 && !m_Impl->Server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TWebFake::~TWebFake() {
    Stop();
}

void TWebFake::Stop() {
    {
        std::lock_guard<std::mutex> g(m_Impl->Lock);
        // Set under the lock and announced before the join; otherwise the server thread would end
        // only after a delayed handler had slept its full time.
        m_Impl->Stopping = true;
    }
    m_Impl->Arrived.notify_all();
    m_Impl->Server.stop();
    // After a first Stop the thread is no longer joinable, so the destructor can call Stop again.
    if (m_Impl->Thread.joinable()) m_Impl->Thread.join();
}

void TWebFake::SetReply(const std::string& path, const TWebFakeReply& reply) {
    std::lock_guard<std::mutex> g(m_Impl->Lock);
    m_Impl->Fixed[path] = reply;
}

void TWebFake::QueueReply(const std::string& path, const TWebFakeReply& reply) {
    std::lock_guard<std::mutex> g(m_Impl->Lock);
    m_Impl->Queued[path].push_back(reply);
}

std::vector<TWebFakeRequest> TWebFake::Requests(const std::string& path) const {
    std::lock_guard<std::mutex> g(m_Impl->Lock);
    std::vector<TWebFakeRequest> out;
    for (const auto& r : m_Impl->Seen)
        if (path.empty() || r.Path == path) out.push_back(r);
    return out;
}

bool TWebFake::WaitForRequests(const std::string& path, size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> g(m_Impl->Lock);
    return m_Impl->Arrived.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
        // Counts the whole record, so requests that came before this call count too, unless
        // ClearRequests has dropped them.
        size_t n = 0;
        for (const auto& r : m_Impl->Seen)
            if (path.empty() || r.Path == path) ++n;
        return n >= count;
    });
}

void TWebFake::ClearRequests() {
    std::lock_guard<std::mutex> g(m_Impl->Lock);
    m_Impl->Seen.clear();
}

std::string TWebFake::UrlDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // For example, a%2Bb+c gives a+b c. A percent sign with fewer than two characters after it is
    // kept as it stands.
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace kvtest
