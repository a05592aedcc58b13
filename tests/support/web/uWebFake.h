#pragma once
// The web service as a test sees it: an HTTP server on 127.0.0.1 (port 0)
// that answers each path from a script (body, status, delay, redirect, hang-up)
// and records every request it gets with its one form field.
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvtest {

struct TWebFakeReply {
    std::string Body;
    int Status = 200;
    int DelayMs = 0;         // before the answer
    std::string RedirectTo;  // a path of this fake: 302 with Location
    bool HangUp = false;     // headers, then the connection ends without the body

    static TWebFakeReply WithStatus(int status, std::string body = {}) {
        TWebFakeReply r;
        r.Status = status;
        r.Body = std::move(body);
        return r;
    }
    static TWebFakeReply Delayed(int ms, std::string body) {
        TWebFakeReply r;
        r.DelayMs = ms;
        r.Body = std::move(body);
        return r;
    }
    static TWebFakeReply Redirect(std::string to) {
        TWebFakeReply r;
        r.RedirectTo = std::move(to);
        return r;
    }
    static TWebFakeReply Hang() {
        TWebFakeReply r;
        r.HangUp = true;
        return r;
    }
};

struct TWebFakeRequest {
    std::string Path;
    std::string Method;
    std::multimap<std::string, std::string> Headers;
    int PartCount = 0;
    // The first part: its name, its value as sent and URL-decoded, and what
    // else its headers said.
    std::string Field, Raw, Decoded, PartFileName, PartContentType;
};

class TWebFake {
public:
    TWebFake();
    ~TWebFake();
    TWebFake(const TWebFake&) = delete;
    TWebFake& operator=(const TWebFake&) = delete;

    int Port() const { return m_Port; }
    std::string PortText() const { return std::to_string(m_Port); }
    // The answer for every request to path (unknown paths get 404).
    void SetReply(const std::string& path, const TWebFakeReply& reply);
    void SetBody(const std::string& path, const std::string& body) {
        TWebFakeReply r;
        r.Body = body;
        SetReply(path, r);
    }
    // Answers used one each before the fixed one.
    void QueueReply(const std::string& path, const TWebFakeReply& reply);

    // Requests so far (to path, or all when empty), in arrival order.
    std::vector<TWebFakeRequest> Requests(const std::string& path = {}) const;
    // Waits until path got at least count requests; false after timeoutMs.
    bool WaitForRequests(const std::string& path, size_t count, int timeoutMs) const;
    void ClearRequests();

    // Stops listening: the service is down.
    void Stop();

    static std::string UrlDecode(const std::string& text);

private:
    struct TImpl;
    std::unique_ptr<TImpl> m_Impl;
    int m_Port = 0;
};

}  // namespace kvtest
