/*
 * Packs and unpacks memory streams with zlib, takes the last number of a dotted address, and finds
 * the version text built into a program file. CompressStream and DecompressStream are counterparts
 * that share a layout: four bytes of unpacked size, lowest first, then the zlib data. Unpacking
 * borrows its output buffer from the registered pool, or from a local one while none is
 * registered. Both change the stream only after the zlib work has succeeded. The version functions
 * build on each other: GetVersionText formats what ReadFileVersion finds.
 */
#include "uCommon.h"

#include <zlib.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "uMemPool.h"
#include "uMemoryStream.h"

#ifndef KV_FILE_VERSION
#define KV_FILE_VERSION "0.0.0.0"
#endif

// The version block of every program linked with this library: GetVersionText
// finds it in the file.
extern const char kKvVersionBlock[];
// The closing semicolon matters: ReadFileVersion accepts a block only when it follows the fourth
// number.
[[gnu::used]] const char kKvVersionBlock[] = "KV-FILE-VERSION:" KV_FILE_VERSION ";";

namespace {

constexpr size_t kVersionTagLength = 16;  // "KV-FILE-VERSION:"

std::atomic<TMemPool*> g_GlobalMemPool{nullptr};

int ZlibLevelOf(uint8_t level) {
    switch (level) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
            return Z_DEFAULT_COMPRESSION;
        // Step 3 and every larger value mean the strongest compression.
        default:
            return 9;
    }
}

TMemPool* PackPool() {
    if (TMemPool* pool = g_GlobalMemPool.load()) return pool;
    // Before the program registers its pool (tools, tests) a pool of our own serves.
    static TMemPool fallback;
    // Being local to the function, the fallback is built on first need, and once only even when
    // several threads arrive together.
    return &fallback;
}

// Gives the node back and ends the inflater on every way out.
struct InflateGuard {
    z_stream zs{};
    // Set only after inflateInit has succeeded, so the destructor never ends an inflater that was
    // not started.
    bool open = false;
    TMemNodeHandle node;
    ~InflateGuard() {
        if (open) inflateEnd(&zs);
    }
};

// Reads an optional sign and then decimal digits, or hexadecimal ones after "$" or "0x". The whole
// text must be digits; a blank or a trailing letter makes it fail.
bool ParseCompilerInt(const std::string& s, long long& value) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size()) return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int d;
        if (std::isdigit(c))
            d = c - '0';
        else if (base == 16 && std::isxdigit(c))
            d = std::tolower(c) - 'a' + 10;
        else
            return false;
        v = v * base + d;
        // Testing after each digit keeps v within 32 bits, so the next multiplication cannot
        // overflow 64 bits.
        if (v > static_cast<long long>(UINT_MAX)) return false;
    }
    value = negative ? -v : v;
    // Hexadecimal may use all 32 bits: "$FFFFFFFF" passes as 4294967295, while the same number in
    // decimal is refused.
    return value >= INT_MIN && (base == 16 || value <= INT_MAX);
}

// Splits like the class library's non-strict delimited text: the delimiter and
// blanks separate parts, double-quoted pieces stay together.
std::vector<std::string> SplitDelimited(const std::string& text, char delimiter) {
    std::vector<std::string> parts;
    const char* p = text.c_str();
    // The zero byte does not count as blank, so the skipping loops stop at the end of the text.
    auto blank = [](char c) { return c >= 1 && c <= ' '; };
    while (blank(*p)) ++p;
    while (*p) {
        std::string part;
        if (*p == '"') {
            ++p;
            while (*p) {
                if (*p == '"') {
                    // Two quotes in a row inside a quoted piece stand for one quote character.
                    if (p[1] == '"') {
                        part += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                part += *p++;
            }
        } else {
            const char* start = p;
            while (static_cast<unsigned char>(*p) > ' ' && *p != delimiter) ++p;
            part.assign(start, p);
        }
        parts.push_back(part);
        while (blank(*p)) ++p;
        if (*p == delimiter) {
            // A delimiter at the very end still opens a part: "1.2.3." gives four parts, the last
            // one empty.
            if (p[1] == '\0') parts.emplace_back();
            do {
                ++p;
            } while (blank(*p));
        }
    }
    return parts;
}

}  // namespace

void SetGlobalMemPool(TMemPool* pool) {
    g_GlobalMemPool.store(pool);
}
TMemPool* GetGlobalMemPool() {
    return g_GlobalMemPool.load();
}

double CompressStream(TMemoryStream* stream, uint8_t level) {
    if (!stream) return -1.0;
    const int64_t size = stream->Size();
    if (size < 1) return -1.0;
    // The prefix is read back as a signed 32-bit number, so a larger size could not be
    // represented.
    if (size > INT32_MAX) throw EStreamPackError("stream too large to pack");

    z_stream zs{};
    if (deflateInit2(&zs, ZlibLevelOf(level), Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EStreamPackError("deflate init failed");
    // deflateBound gives the worst-case size, which lets the single Z_FINISH call complete; the
    // first four bytes are kept free for the prefix.
    std::vector<unsigned char> packed(4 + deflateBound(&zs, static_cast<uLong>(size)));
    zs.next_in = stream->Memory();
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = packed.data() + 4;
    zs.avail_out = static_cast<uInt>(packed.size() - 4);
    const int rc = deflate(&zs, Z_FINISH);
    const uLong out = zs.total_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw EStreamPackError("deflate failed");
    const uint32_t n = static_cast<uint32_t>(size);
    // 300 bytes are stored as 2C 01 00 00.
    packed[0] = static_cast<unsigned char>(n);
    packed[1] = static_cast<unsigned char>(n >> 8);
    packed[2] = static_cast<unsigned char>(n >> 16);
    packed[3] = static_cast<unsigned char>(n >> 24);
    packed.resize(4 + out);
    // The stream is first touched here, so each throw above leaves its content unchanged.
    stream->Bytes().swap(packed);
    stream->SetPosition(0);
    return static_cast<double>(stream->Size()) / static_cast<double>(size);
}

void DecompressStream(TMemoryStream* stream) {
    if (!stream) return;
    stream->SetPosition(0);
    if (stream->Size() < 4) return;
    const unsigned char* p = stream->Memory();
    // A set top bit makes the size negative, and the range test below refuses it.
    const int32_t unpacked =
        static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                             static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    if (unpacked < 0 || unpacked > kMaxUnpackedSize)
        throw EStreamPackError("packed stream size " + std::to_string(unpacked) + " out of range");
    if (unpacked == 0) {
        stream->Clear();
        return;
    }

    InflateGuard g;
    // Unpacking goes into a borrowed node instead of the stream, which therefore still holds its
    // packed bytes if the body turns out to be damaged.
    g.node = TakeMemNode(PackPool(), unpacked);
    if (!g.node) return;  // the pool has told the user; the stream keeps its packed content
    if (inflateInit(&g.zs) != Z_OK) throw EStreamPackError("inflate init failed");
    g.open = true;
    g.zs.next_in = const_cast<unsigned char*>(p + 4);
    g.zs.avail_in = static_cast<uInt>(stream->Size() - 4);
    g.zs.next_out = g.node->buffer;
    g.zs.avail_out = static_cast<uInt>(unpacked);
    int rc = inflate(&g.zs, Z_FINISH);
    if ((rc == Z_OK || rc == Z_BUF_ERROR) && g.zs.avail_out == 0) {
        // The body holds more than the prefix says: as before, the prefix's count is taken,
        // but the rest must still be a sound zlib stream.
        unsigned char scratch[4096];
        // With a prefix of 10 and a body of 12 bytes, the node is already full; this loop runs the
        // other 2 through scratch only to reach the end of the zlib stream, and 10 bytes are kept.
        do {
            g.zs.next_out = scratch;
            g.zs.avail_out = sizeof scratch;
            rc = inflate(&g.zs, Z_FINISH);
        } while (rc == Z_OK || (rc == Z_BUF_ERROR && g.zs.avail_out == 0));
    }
    if (rc != Z_STREAM_END) throw EStreamPackError("packed stream damaged or cut short");
    // total_out adds up both stages, so only a body shorter than its prefix fails here.
    if (g.zs.total_out < static_cast<uLong>(unpacked))
        throw EStreamPackError("packed stream yields " + std::to_string(g.zs.total_out) +
                               " bytes, its prefix says " + std::to_string(unpacked));
    stream->Clear();
    stream->Write(g.node->buffer, unpacked);
    stream->SetPosition(0);
}

uint8_t GetIPLastNumber(const std::string& text) {
    const std::vector<std::string> parts = SplitDelimited(text, '.');
    if (parts.size() != 4) return 0;
    long long value = 0;
    if (!ParseCompilerInt(parts[3], value))
        throw std::invalid_argument("'" + parts[3] + "' is not a valid integer value");
    // Only the low 8 bits remain: 300 becomes 44 and -1 becomes 255.
    return static_cast<uint8_t>(value & 0xFF);
}

std::string BuildDateText(const char* compilerDate) {
    const std::string d = compilerDate ? compilerDate : "";
    if (d.size() < 10) return " ";
    const int year = std::atoi(d.substr(d.size() - 4).c_str());
    int day = 0;
    // The compiler pads a one-digit day with a blank; the tens then stay 0, and "Jun  7" gives 7.
    if (d[4] == '1' || d[4] == '2' || d[4] == '3') day = (d[4] - '0') * 10;
    if (std::isdigit(static_cast<unsigned char>(d[5]))) day += d[5] - '0';
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // An unknown month name leaves 0, which shows as "00" in the result.
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (d.compare(0, 3, months[i]) == 0) month = i + 1;
    char text[32];
    std::snprintf(text, sizeof text, "%4d%02d%02d", year, month, day);
    return text;
}

bool ReadFileVersion(const char* path, unsigned& major, unsigned& minor, unsigned& release) {
    if (!path) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string tag(kKvVersionBlock, kVersionTagLength);
    for (size_t at = content.find(tag); at != std::string::npos; at = content.find(tag, at + 1)) {
        unsigned a = 0, b = 0, c = 0, d = 0;
        char end = 0;
        // 48 characters are enough for four ten-digit numbers, three dots and the semicolon, 44 in
        // all.
        const std::string rest = content.substr(at + kVersionTagLength, 48);
        // All five conversions must succeed; otherwise this was just the tag's text elsewhere in
        // the file, and the search goes on one byte later.
        if (std::sscanf(rest.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &end) == 5 && end == ';') {
            // Cutting to 16 bits limits each part to five digits, so GetVersionText needs at most
            // 10 + 18 + 8 = 36 characters plus the final zero.
            major = a & 0xFFFF;
            minor = b & 0xFFFF;
            release = c & 0xFFFF;
            return true;
        }
    }
    return false;
}

bool GetVersionText(const char* path, char* out) {
    if (!out) return false;
    unsigned a = 0, b = 0, c = 0;
    if (!ReadFileVersion(path, a, b, c)) {
        std::strcpy(out, "No Version.");
        return false;
    }
    // The fourth component gives way to the build date.
    std::snprintf(out, 37, "Version: V%u.%u.%u.%s", a, b, c, BuildDateText(__DATE__).c_str());
    return true;
}
