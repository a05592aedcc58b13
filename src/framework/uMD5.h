#pragma once

#include <memory>
#include <string>

class TMemoryStream;

// MD5 digest of whole files as 32 upper-case hexadecimal digits. The object
// reuses one stream: each thread uses its own TMD5.
class TMD5 {
public:
    TMD5();
    ~TMD5();
    TMD5(const TMD5&) = delete;
    TMD5& operator=(const TMD5&) = delete;

    // Throws std::runtime_error when the file cannot be read.
    std::string GetFileMD5(const std::string& path);

private:
    std::unique_ptr<TMemoryStream> m_FileStream;
};
