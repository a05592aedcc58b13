#pragma once

#include <memory>
#include <string>
#include <vector>

class QCryptographicHash;

// MD5 digest of whole files as 32 upper-case hexadecimal digits. Files are
// read in pieces, so a large file costs no more memory than a small one. The
// object reuses its hasher and buffer: each thread uses its own TMD5.
class TMD5 {
public:
    TMD5();
    ~TMD5();
    TMD5(const TMD5&) = delete;
    TMD5& operator=(const TMD5&) = delete;

    // Throws std::runtime_error when the file cannot be opened or read.
    std::string GetFileMD5(const std::string& path);

private:
    std::unique_ptr<QCryptographicHash> m_HMd5;
    std::vector<char> m_Buffer;
};
