#pragma once

#include <memory>
#include <string>
#include <vector>

class QCryptographicHash;

// MD5 digests as 32 upper-case hexadecimal digits: of whole files, and of
// password texts in the form the user table stores. Files are read in
// pieces, so a large file costs no more memory than a small one. The object
// reuses its hasher and buffer: each thread uses its own TMD5.
class TMD5 {
public:
    TMD5();
    ~TMD5();
    TMD5(const TMD5&) = delete;
    TMD5& operator=(const TMD5&) = delete;

    // Throws std::runtime_error when the file cannot be opened or read.
    std::string GetFileMD5(const std::string& path);

    // The digest of a text taken as 7-bit bytes: every UTF-16 unit above 127
    // counts as one "?". The stored pass_word values have this form, so the
    // conversion stays as it is.
    static std::string GetMD5Code(const std::u16string& text);

private:
    std::unique_ptr<QCryptographicHash> m_HMd5;
    std::vector<char> m_Buffer;
};
