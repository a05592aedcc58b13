#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

class TMemoryStream;
class TMemPool;

// A packed stream that cannot be unpacked: damaged body, short body, size out of range.
class EStreamPackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Largest unpacked size DecompressStream accepts.
constexpr int32_t kMaxUnpackedSize = 64 * 1024 * 1024;

// The process-wide packet pool (set once at start-up, before threads use it).
void SetGlobalMemPool(TMemPool* pool);
TMemPool* GetGlobalMemPool();

// Compression steps: 0 none, 1 fastest, 2 default, 3 max.
// Replaces the whole content by [u32 LE unpacked size][zlib stream], position 0;
// returns packed size / unpacked size, or -1.0 for a null or empty stream.
double CompressStream(TMemoryStream* stream, uint8_t level);
// Replaces a packed stream by its unpacked bytes, position 0. A stream shorter
// than 4 bytes is left alone; a damaged body, a body that yields fewer bytes
// than the prefix, or a prefix outside 0..kMaxUnpackedSize throws
// EStreamPackError and leaves the stream as it was.
void DecompressStream(TMemoryStream* stream);

// The number after the third dot of "a.b.c.d" in 8 bits, or 0 for any other
// count of parts; throws std::invalid_argument when that part is not a number.
uint8_t GetIPLastNumber(const std::string& text);

// "yyyymmdd" from a compiler date text "Mmm dd yyyy"; a single blank when too short.
std::string BuildDateText(const char* compilerDate);
// The first three parts a.b.c of the file version a.b.c.d of a program built
// with this library; false for a file without a version block.
bool ReadFileVersion(const char* path, unsigned& major, unsigned& minor, unsigned& release);
// "Version: V<a>.<b>.<c>.<build date>" of a program built with this library
// (at most 36 characters); "No Version." and false for a file without a
// version block. `out` holds at least 37 bytes.
bool GetVersionText(const char* path, char* out);
