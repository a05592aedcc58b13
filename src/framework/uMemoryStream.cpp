/*
 * Keeps a byte vector and one position shared by reading and writing: both start at the position
 * and move it on by the bytes they handled. Each method here leaves the position within 0 to
 * Size(), which the pointer arithmetic in Read and Write relies on.
 */
#include "uMemoryStream.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

void TMemoryStream::SetSize(int64_t size) {
    m_Data.resize(size > 0 ? static_cast<size_t>(size) : 0);
    if (m_Position > Size()) m_Position = Size();
}

void TMemoryStream::SetPosition(int64_t position) {
    m_Position = position < 0 ? 0 : (position > Size() ? Size() : position);
}

int TMemoryStream::Read(void* dst, int n) {
    if (n <= 0 || !dst) return 0;
    const int64_t left = Size() - m_Position;
    const int count = static_cast<int>(left < n ? left : n);
    if (count <= 0) return 0;
    std::memcpy(dst, m_Data.data() + m_Position, static_cast<size_t>(count));
    m_Position += count;
    return count;
}

int TMemoryStream::Write(const void* src, int n) {
    if (n <= 0 || !src) return 0;
    const int64_t end = m_Position + n;
    // With 10 bytes held and the position at 8, writing 5 gives end 13: two bytes are overwritten
    // and three added. Growing may move the storage, so pointers taken from Memory() earlier do
    // not survive it.
    if (end > Size()) m_Data.resize(static_cast<size_t>(end));
    std::memcpy(m_Data.data() + m_Position, src, static_cast<size_t>(n));
    m_Position = end;
    return n;
}

void TMemoryStream::Clear() {
    m_Data.clear();
    m_Position = 0;
}

void TMemoryStream::LoadFromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open file " + path);
    // Read into a local vector first, so a failed read leaves the old content and position
    // untouched.
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read file " + path);
    m_Data.swap(data);
    m_Position = 0;
}

void TMemoryStream::SaveToFile(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create file " + path);
    out.write(reinterpret_cast<const char*>(m_Data.data()), static_cast<std::streamsize>(m_Data.size()));
    if (!out) throw std::runtime_error("cannot write file " + path);
}
