#include "uMD5.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <stdexcept>

#include "uMemoryStream.h"

TMD5::TMD5() : m_FileStream(std::make_unique<TMemoryStream>()) {}

TMD5::~TMD5() = default;

std::string TMD5::GetFileMD5(const std::string& path) {
    if (!m_FileStream) throw std::runtime_error("err@GetFileMD5: m_FileStream or m_HMd5 point NULL");
    m_FileStream->LoadFromFile(path);
    m_FileStream->SetPosition(0);
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(m_FileStream->Memory()),
                                                static_cast<qsizetype>(m_FileStream->Size())),
                                 QCryptographicHash::Md5);
    return digest.toHex().toUpper().toStdString();
}

std::string TMD5::GetMD5Code(const std::u16string& text) {
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(text.size()));
    for (const char16_t unit : text) bytes.append(unit > 127 ? '?' : static_cast<char>(unit));
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper().toStdString();
}
