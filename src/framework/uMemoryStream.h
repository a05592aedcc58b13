#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A growable byte stream with a position, as the packing functions and the
// dataset streams use it.
class TMemoryStream {
public:
    TMemoryStream() = default;

    int64_t Size() const { return static_cast<int64_t>(m_Data.size()); }
    // Grows with zero bytes or cuts; the position stays within the new size.
    void SetSize(int64_t size);
    int64_t Position() const { return m_Position; }
    // Clamped to 0..Size().
    void SetPosition(int64_t position);

    // Reads up to n bytes from the position: the count read.
    int Read(void* dst, int n);
    // Writes n bytes at the position, growing the stream: the count written.
    int Write(const void* src, int n);
    // Empties the stream; position 0.
    void Clear();

    unsigned char* Memory() { return m_Data.data(); }
    const unsigned char* Memory() const { return m_Data.data(); }
    std::vector<unsigned char>& Bytes() { return m_Data; }
    const std::vector<unsigned char>& Bytes() const { return m_Data; }

    // Replace the content by the file's bytes (position 0) / write the whole content;
    // both throw std::runtime_error when the file cannot be read or written.
    void LoadFromFile(const std::string& path);
    void SaveToFile(const std::string& path) const;

private:
    std::vector<unsigned char> m_Data;
    int64_t m_Position = 0;
};
