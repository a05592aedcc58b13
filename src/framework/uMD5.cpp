/*
 * Computes MD5 digests as upper-case hexadecimal text. GetFileMD5 feeds a file piece by piece
 * through the hasher and buffer that the object keeps, while GetMD5Code hashes a short text in one
 * call and touches no shared state.
 */
#include "uMD5.h"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArrayView>
#include <QCryptographicHash>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

constexpr size_t kMd5ReadSize = 256 * 1024;

// Owns the descriptor, so it is closed also when a failed read throws.
class TMd5File {
public:
    explicit TMd5File(const std::string& path) : m_Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~TMd5File() {
        if (m_Fd >= 0) ::close(m_Fd);
    }
    int Fd() const { return m_Fd; }

private:
    int m_Fd;
};

}  // namespace

TMD5::TMD5()
    : m_HMd5(std::make_unique<QCryptographicHash>(QCryptographicHash::Md5)), m_Buffer(kMd5ReadSize) {}

TMD5::~TMD5() = default;

std::string TMD5::GetFileMD5(const std::string& path) {
    if (!m_HMd5) throw std::runtime_error("err@GetFileMD5: m_FileStream or m_HMd5 point NULL");
    TMd5File file(path);
    if (file.Fd() < 0) throw std::runtime_error("cannot open file " + path + ": " + std::strerror(errno));
    ::posix_fadvise(file.Fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // Clears what a file that failed halfway may have left in the hasher.
    m_HMd5->reset();
    for (;;) {
        const ssize_t n = ::read(file.Fd(), m_Buffer.data(), m_Buffer.size());
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the read before any data came; it is simply tried again.
            if (errno == EINTR) continue;
            throw std::runtime_error("cannot read file " + path + ": " + std::strerror(errno));
        }
        m_HMd5->addData(QByteArrayView(m_Buffer.data(), n));
    }
    return m_HMd5->result().toHex().toUpper().toStdString();
}

std::string TMD5::GetMD5Code(const std::u16string& text) {
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(text.size()));
    // U+00E9 (233) becomes one "?", and a character outside the basic plane becomes two, one per
    // surrogate.
    for (const char16_t unit : text) bytes.append(unit > 127 ? '?' : static_cast<char>(unit));
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper().toStdString();
}
