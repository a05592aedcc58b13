#pragma once

#include <memory>
#include <string>

class TMemoryStream;

// MD5 digests as 32 upper-case hexadecimal digits: of whole files, and of
// password texts in the form the user table stores. The object reuses one
// stream: each thread uses its own TMD5.
class TMD5 {
public:
    TMD5();
    ~TMD5();
    TMD5(const TMD5&) = delete;
    TMD5& operator=(const TMD5&) = delete;

    // Throws std::runtime_error when the file cannot be read.
    std::string GetFileMD5(const std::string& path);

    // The digest of a text taken as 7-bit bytes: every UTF-16 unit above 127
    // counts as one "?". The stored pass_word values have this form, so the
    // conversion stays as it is.
    static std::string GetMD5Code(const std::u16string& text);

private:
    std::unique_ptr<TMemoryStream> m_FileStream;
};
