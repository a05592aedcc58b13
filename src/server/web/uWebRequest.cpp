/*
 * Posts one JSON value as a multipart form field through libcurl and returns the body of the
 * answer. PostJson writes and, if asked, encodes the value, then hands it to Post, which fills in
 * the address, sets up the transfer and runs it on the calling thread. During the transfer libcurl
 * calls back for the form's bytes, the received bytes and the progress; these callbacks share
 * state that lives on Post's stack. Failures leave Post as EWebRequestError.
 */
#include "uWebRequest.h"

#include <curl/curl.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "uCodePage.h"

namespace {

// libcurl's global set-up must run before the first handle is made; call_once keeps threads that
// post at the same time from running it twice.
void WebCurlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one transfer, filled by the callbacks and read by Post when the transfer has ended.
struct TWebTransfer {
    std::string Body;
    std::chrono::steady_clock::time_point LastActivity;
    curl_off_t SeenDown = 0, SeenUp = 0;
    long TimeoutMs = 0;
    bool TimedOut = false;
};

// Called once for each piece that arrives, so it appends. Returning another number than was
// offered would make libcurl abort.
size_t WebWriteBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<TWebTransfer*>(user);
    t->Body.append(data, size * count);
    return size * count;
}

// The read time-out is a bound on silence, not on the whole exchange: a big
// upload that keeps moving is never cut.
int WebProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* t = static_cast<TWebTransfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    // Movement in either direction restarts the clock: with a limit of 3000 ms, bytes at 2, 4 and
    // 6 seconds keep the transfer alive.
    if (down != t->SeenDown || up != t->SeenUp) {
        t->SeenDown = down;
        t->SeenUp = up;
        t->LastActivity = now;
        return 0;
    }
    if (now - t->LastActivity > std::chrono::milliseconds(t->TimeoutMs)) {
        // A nonzero return makes libcurl abort with a general callback error; the flag lets Post
        // report a time-out instead.
        t->TimedOut = true;
        return 1;
    }
    return 0;
}

bool WebKeepsByte(unsigned char c) {
    // Plain ASCII ranges, so the locale has no say in what is kept.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!':
        case '$':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '-':
        case '.':
        case '@':
        case '_':
            return true;
        default:
            return false;
    }
}

// The form's value is read in place: a report is not copied once more.
struct TWebPartSource {
    const std::string* Data;
    std::size_t Position;
};

// Hands out the next piece, at most what the buffer holds. At the end n is 0, which tells libcurl
// that the data is complete.
size_t WebReadPart(char* buffer, size_t size, size_t count, void* user) {
    auto* src = static_cast<TWebPartSource*>(user);
    const std::size_t n = std::min(size * count, src->Data->size() - src->Position);
    std::memcpy(buffer, src->Data->data() + src->Position, n);
    src->Position += n;
    return n;
}

// Lets libcurl rewind the value when it must send the form again, as after a redirect. An offset
// equal to the size is valid and means the end.
int WebSeekPart(void* user, curl_off_t offset, int origin) {
    auto* src = static_cast<TWebPartSource*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > src->Data->size())
        return CURL_SEEKFUNC_CANTSEEK;
    src->Position = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

struct TCurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TMimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct TSlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

TWebRequest::TWebRequest(const TWebSettings& settings, int connectTimeoutMs)
    : m_Settings(settings),
      m_ConnectTimeoutMs(connectTimeoutMs > 0 ? connectTimeoutMs : settings.ReadTimeout) {}

std::string TWebRequest::BuildAddress(std::string_view templ, const std::string& ip,
                                      const std::string& port) {
    std::string hosted;
    hosted.reserve(templ.size() + 16);
    for (char c : templ) {
        if (c == '@')
            hosted += ip;
        else
            hosted += c;
    }
    std::string out;
    out.reserve(hosted.size() + 8);
    for (char c : hosted) {
        if (c == '$')
            out += port;
        else
            out += c;
    }
    return out;
}

std::string TWebRequest::Address(std::string_view templ) const {
    return BuildAddress(templ, m_Settings.WebIP, m_Settings.WebPort);
}

std::string TWebRequest::WriteJson(const Json::Value& value, bool compact) {
    Json::StyledWriter writer;
    std::string text = writer.write(value);
    // Line feeds inside strings are written as the escape \n, so this removes layout alone. The
    // blanks dropped next include those inside strings: "b c" becomes "bc".
    std::erase(text, '\n');
    if (compact) std::erase(text, ' ');
    return text;
}

std::string TWebRequest::UrlEncode(std::string_view bytes) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        // Unsigned, because a negative char would give a negative index into kHex below. Byte 0xC4
        // gives "%C4": 12 is "C", 4 is "4".
        const auto c = static_cast<unsigned char>(ch);
        if (WebKeepsByte(c)) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string TWebRequest::EncodeText(std::string_view json) {
    // The writer escapes every non-ASCII character, so the conversion is
    // mostly a copy that a big report need not make.
    for (char c : json)
        if (static_cast<unsigned char>(c) >= 0x80) return UrlEncode(CodePage::Utf8ToAnsi(json));
    // Pure ASCII has the same bytes in UTF-8 and in the ANSI code page.
    return UrlEncode(json);
}

std::string TWebRequest::FormValue(const Json::Value& value, TWebForm form) {
    // Blanks must go before the encoding, which would turn them into "+".
    const std::string text = WriteJson(value, form == TWebForm::CompactEncoded);
    if (form == TWebForm::Styled) return text;
    return EncodeText(text);
}

std::string TWebRequest::PostJson(std::string_view templ, const std::string& fieldName,
                                  const Json::Value& value, TWebForm form) const {
    return Post(templ, fieldName, FormValue(value, form));
}

std::string TWebRequest::Post(std::string_view templ, const std::string& fieldName,
                              const std::string& fieldValue) const {
    const std::string address = Address(templ);
    if (address.empty()) throw EWebRequestError("no address");
    WebCurlGlobalInit();
    std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
    if (!curl) throw EWebRequestError("the HTTP client cannot be created");
    CURL* c = curl.get();
    std::unique_ptr<curl_mime, TMimeDeleter> mime(curl_mime_init(c));
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, fieldName.c_str());
    // libcurl keeps a pointer to source, and source one to fieldValue; both must outlive the
    // transfer.
    TWebPartSource source{&fieldValue, 0};
    curl_mime_data_cb(part, static_cast<curl_off_t>(fieldValue.size()), WebReadPart, WebSeekPart, nullptr,
                      &source);
    // No "Expect: 100-continue": the service answers the whole form at once.
    std::unique_ptr<curl_slist, TSlistDeleter> headers(curl_slist_append(nullptr, "Expect:"));

    TWebTransfer t;
    t.TimeoutMs = std::max(1, m_Settings.ReadTimeout);
    // The silence clock starts before the connect, so waiting for the connection counts as well.
    t.LastActivity = std::chrono::steady_clock::now();
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Keeps a redirected POST a POST; by default libcurl may go on with a GET after a 301, 302 or
    // 303, and the form would be lost.
    curl_easy_setopt(c, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // At least 1, because 0 would select libcurl's own default connect time-out.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(1, m_ConnectTimeoutMs)));
    // Keeps libcurl from using signals for time-outs, which affect the whole process and do not
    // suit several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Progress calls are off by default; without this line WebProgress would not run and silence
    // would have no limit.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, WebProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WebWriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        // Tested first, since the error buffer would speak of an aborted callback. An empty buffer
        // falls back to the text of the code.
        if (t.TimedOut) throw EWebRequestError("read time-out after " + std::to_string(t.TimeoutMs) + " ms");
        throw EWebRequestError(error[0] ? error : curl_easy_strerror(rc));
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // For libcurl an HTTP error is a completed transfer, so the status needs its own check.
    if (status >= 400) throw EWebRequestError("HTTP status " + std::to_string(status));
    // Body is a member, which return would copy without the explicit move.
    return std::move(t.Body);
}
