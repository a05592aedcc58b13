/*
 * Converts text between UTF-8 and one process-wide ANSI code page. Each conversion copies the code
 * page's name under the lock and then works on its own iconv descriptor without it, so a change of
 * code page affects later conversions only. Run holds the loop for both directions; the caller
 * passes the function that says how far to skip when a character fails.
 */
#include "uCodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace {

std::mutex g_CodePageLock;
std::string g_CodePage = CodePage::kDefault;

// One iconv conversion; a failure of one character replaces it and goes on.
class TCodePageConverter {
public:
    TCodePageConverter(const std::string& to, const std::string& from)
        : m_Cd(iconv_open(to.c_str(), from.c_str())) {}
    ~TCodePageConverter() {
        if (Ok()) iconv_close(m_Cd);
    }
    TCodePageConverter(const TCodePageConverter&) = delete;
    TCodePageConverter& operator=(const TCodePageConverter&) = delete;
    bool Ok() const { return m_Cd != reinterpret_cast<iconv_t>(-1); }

    // skipLength gives the length of the source character at a byte that does
    // not convert (UTF-8 knows it; a code page skips one byte). With a limit
    // the text goes one character at a time, so the cut falls between characters.
    template <typename TSkip>
    std::string Run(std::string_view in, std::size_t maxBytes, int* replaced, TSkip skipLength) {
        std::string out;
        if (!Ok()) return out;
        const bool limited = maxBytes != std::string::npos;
        char buffer[512];
        char* src = const_cast<char*>(in.data());
        std::size_t left = in.size();
        while (left > 0) {
            std::size_t chunk = limited ? std::max<std::size_t>(1, skipLength(src, left)) : left;
            std::string piece;
            bool bad = false;
            char* s = src;
            while (chunk > 0) {
                char* dst = buffer;
                std::size_t room = sizeof buffer;
                const std::size_t rc = iconv(m_Cd, &s, &chunk, &dst, &room);
                // Saved at once, because the append below may change errno.
                const int err = errno;
                // Kept on failure too: iconv has already converted the characters before the bad
                // one, and s now points at it.
                piece.append(buffer, sizeof buffer - room);
                if (rc != static_cast<std::size_t>(-1)) continue;
                // The buffer was full; chunk still counts the unread bytes, so the loop goes on
                // with an empty buffer.
                if (err == E2BIG) continue;
                bad = true;  // EILSEQ or EINVAL: this character does not convert
                break;
            }
            // With a limit of 3 and two characters of two bytes each, the first is kept and the
            // second, which would make 4, ends the text.
            if (out.size() + piece.size() > maxBytes) break;
            out += piece;
            const std::size_t consumed = static_cast<std::size_t>(s - src);
            src = s;
            left -= consumed;
            if (!bad) continue;
            // Returns the descriptor to its initial state before the text after the bad character.
            iconv(m_Cd, nullptr, nullptr, nullptr, nullptr);
            if (out.size() + 1 > maxBytes) break;
            // At least one byte is skipped, so bad input cannot hold the loop in place.
            const std::size_t skip = std::min(left, std::max<std::size_t>(1, skipLength(src, left)));
            out.push_back('?');
            // Adds to the caller's count, which therefore has to start at 0.
            if (replaced) ++*replaced;
            src += skip;
            left -= skip;
        }
        return out;
    }

private:
    iconv_t m_Cd;
};

// The high bits of the first byte give the length: 0xE4 >> 4 is 14, so three bytes. A stray
// continuation byte counts as one.
std::size_t Utf8CharLength(const char* p, std::size_t left) {
    const auto c = static_cast<unsigned char>(*p);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (n > left) return left;
    for (std::size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return i;  // broken sequence: up to the break
    return n;
}

std::size_t OneByte(const char*, std::size_t) {
    return 1;
}

}  // namespace

namespace CodePage {

bool SetAnsiCodePage(const std::string& name) {
    if (name.empty()) return false;
    // Opening a converter is the test of the name, done before the lock is taken.
    TCodePageConverter probe("UTF-8", name);
    if (!probe.Ok()) return false;
    std::lock_guard<std::mutex> lock(g_CodePageLock);
    g_CodePage = name;
    return true;
}

std::string AnsiCodePage() {
    std::lock_guard<std::mutex> lock(g_CodePageLock);
    return g_CodePage;
}

std::string Utf8ToAnsi(std::string_view utf8, int* replaced) {
    return Utf8ToAnsi(utf8, std::string::npos, replaced);
}

std::string Utf8ToAnsi(std::string_view utf8, std::size_t maxBytes, int* replaced) {
    TCodePageConverter c(AnsiCodePage(), "UTF-8");
    return c.Run(utf8, maxBytes, replaced, Utf8CharLength);
}

std::string AnsiToUtf8(std::string_view ansi, int* replaced) {
    TCodePageConverter c("UTF-8", AnsiCodePage());
    return c.Run(ansi, std::string::npos, replaced, OneByte);
}

}  // namespace CodePage
