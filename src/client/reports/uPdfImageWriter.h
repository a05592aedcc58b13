#pragma once
// Writes a PDF of full-page images one page at a time: each image is
// compressed losslessly (Flate) and written out at once, so only the page
// at hand is held in memory, however long the report. A page has the
// image's size, one pixel a point. The document information (Creator,
// Author, Title) goes into the trailer's Info dictionary.
#include <QString>
#include <cstdint>
#include <cstdio>
#include <vector>

class QImage;

class TPdfImageWriter {
public:
    struct TInfo {
        QString Creator, Author, Title;
    };

    TPdfImageWriter() = default;
    ~TPdfImageWriter();
    TPdfImageWriter(const TPdfImageWriter&) = delete;
    TPdfImageWriter& operator=(const TPdfImageWriter&) = delete;

    // False (with the reason in Error()) when the file cannot be created.
    bool Open(const QString& path);
    // One page of the image; false when it cannot be written.
    bool AddPage(const QImage& image);
    // The catalogue, the page tree, the information and the cross-reference
    // table; the file is complete when this answers true.
    bool Close(const TInfo& info);
    const QString& Error() const { return m_Error; }

private:
    std::int64_t BeginObject();
    bool Write(const void* data, std::size_t size);
    bool Write(const QByteArray& text);
    bool Fail(const QString& why);

    std::FILE* m_File = nullptr;
    std::int64_t m_Offset = 0;
    std::vector<std::int64_t> m_Objects;  // offset of object i + 1
    std::vector<int> m_Pages;             // object numbers of the pages
    std::vector<unsigned char> m_Raw, m_Packed;
    QString m_Error;
    bool m_Failed = false;
};
