/*
 * Builds the PDF by hand: Open writes the header, AddPage appends three objects per image, and
 * Close adds the information, the catalogue, the page tree and the cross-reference table. The
 * calls must come in that order. The bytes go through Write, which keeps m_Offset, and BeginObject
 * records that offset for the table. After the first failure nothing more is written and the later
 * calls answer false.
 */
#include "uPdfImageWriter.h"

#include <zlib.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <cstring>

namespace {

QByteArray PdfText(const QString& text) {
    // Latin-1 texts as literal strings; the three special characters escaped.
    QByteArray out("(");
    for (char c : text.toLatin1()) {
        // An unpaired bracket or a backslash would change where the string ends: "image sample
        // (C)" becomes (image sample \(C\)).
        if (c == '(' || c == ')' || c == '\\') out.append('\\');
        out.append(c);
    }
    return out.append(')');
}

}  // namespace

// Closes a file that Close never reached or refused after a failure; what was written so far stays
// on disk.
TPdfImageWriter::~TPdfImageWriter() {
    if (m_File) std::fclose(m_File);
}

// Only the first reason is kept. The answer is false so that a caller can return the call itself.
bool TPdfImageWriter::Fail(const QString& why) {
    if (!m_Failed) m_Error = why;
    m_Failed = true;
    return false;
}

bool TPdfImageWriter::Write(const void* data, std::size_t size) {
    if (m_Failed) return false;
    if (std::fwrite(data, 1, size, m_File) != size)
        return Fail(QStringLiteral("the PDF file cannot be written"));
    // Grows only after a full write, because the cross-reference table needs the true byte
    // position of each object.
    m_Offset += static_cast<std::int64_t>(size);
    return true;
}

bool TPdfImageWriter::Write(const QByteArray& text) {
    return Write(text.constData(), static_cast<std::size_t>(text.size()));
}

// Objects 1 and 2, the catalogue and the page tree, come last; the pages
// and the information are numbered from 3 on.
std::int64_t TPdfImageWriter::BeginObject() {
    // The offset is taken before the number is written, as the table must point at the object's
    // first byte. With one entry the number is 1 + 2 = 3, so m_Objects[i] belongs to object i + 3.
    m_Objects.push_back(m_Offset);
    const auto number = static_cast<std::int64_t>(m_Objects.size()) + 2;
    Write(QByteArray::number(number) + " 0 obj\n");
    return number;
}

bool TPdfImageWriter::Open(const QString& path) {
    m_File = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!m_File) return Fail(QStringLiteral("%1 cannot be created").arg(path));
    // The binary comment tells transfer programs that the file is binary.
    return Write(QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
}

bool TPdfImageWriter::AddPage(const QImage& source) {
    if (!m_File || m_Failed) return false;
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return Fail(QStringLiteral("an empty page"));
    const auto w = static_cast<std::size_t>(image.width()), h = static_cast<std::size_t>(image.height());
    m_Raw.resize(w * 3 * h);
    // QImage pads its lines to a multiple of four bytes, the PDF stream has none: 5 pixels are 15
    // bytes in a line of 16. So each line is copied by itself.
    for (std::size_t y = 0; y < h; ++y)
        std::memcpy(m_Raw.data() + y * w * 3, image.constScanLine(static_cast<int>(y)), w * 3);
    // Goes into compress2 as the room in m_Packed and comes back as the bytes used, which /Length
    // and the stream below need.
    uLongf packed = compressBound(static_cast<uLong>(m_Raw.size()));
    m_Packed.resize(packed);
    // Screen pages are mostly paper: the fastest level packs them nearly as well.
    if (compress2(m_Packed.data(), &packed, m_Raw.data(), static_cast<uLong>(m_Raw.size()), Z_BEST_SPEED) !=
        Z_OK)
        return Fail(QStringLiteral("a page cannot be compressed"));

    const QByteArray width = QByteArray::number(image.width()), height = QByteArray::number(image.height());
    // The first page takes 3 for the image, 4 for the content and 5 for the page object, the next
    // one 6, 7 and 8.
    const std::int64_t imageObject = BeginObject();
    Write("<< /Type /XObject /Subtype /Image /Width " + width + " /Height " + height +
          " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " +
          QByteArray::number(static_cast<qulonglong>(packed)) + " >>\nstream\n");
    Write(m_Packed.data(), packed);
    Write("\nendstream\nendobj\n");

    // PDF draws an image into a unit square; the matrix stretches it to width by height points,
    // the whole MediaBox.
    const QByteArray content = "q " + width + " 0 0 " + height + " 0 0 cm /Im1 Do Q\n";
    const std::int64_t contentObject = BeginObject();
    Write("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
          "endstream\nendobj\n");

    const std::int64_t pageObject = BeginObject();
    Write("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + width + " " + height +
          "] /Resources << /XObject << /Im1 " + QByteArray::number(imageObject) + " 0 R >> >> /Contents " +
          QByteArray::number(contentObject) + " 0 R >>\nendobj\n");
    m_Pages.push_back(static_cast<int>(pageObject));
    return !m_Failed;
}

bool TPdfImageWriter::Close(const TInfo& info) {
    if (!m_File || m_Failed) return false;
    const std::int64_t infoObject = BeginObject();
    Write("<< /Creator " + PdfText(info.Creator) + " /Author " + PdfText(info.Author) + " /Title " +
          PdfText(info.Title) + " >>\nendobj\n");
    // Catalogue and tree have the fixed numbers 1 and 2 and bypass BeginObject, so their offsets
    // are kept here.
    const std::int64_t catalogue = m_Offset;
    Write(QByteArray("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"));
    const std::int64_t tree = m_Offset;
    QByteArray kids;
    for (int page : m_Pages) kids += QByteArray::number(page) + " 0 R ";
    Write("2 0 obj\n<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(m_Pages.size()) +
          " >>\nendobj\n");
    const std::int64_t xref = m_Offset;
    // Objects 0, 1 and 2 are not in m_Objects. One page and the information make 4 entries, so
    // count is 7 for objects 0 to 6.
    const int count = static_cast<int>(m_Objects.size()) + 3;
    QByteArray table = "xref\n0 " + QByteArray::number(count) + "\n0000000000 65535 f \n";
    auto entry = [&table](std::int64_t offset) {
        // An entry must be exactly 20 bytes long: ten digits and the ten characters after them.
        table += QByteArray::number(static_cast<qlonglong>(offset)).rightJustified(10, '0') + " 00000 n \n";
    };
    entry(catalogue);
    entry(tree);
    for (std::int64_t offset : m_Objects) entry(offset);
    Write(table);
    Write("trailer\n<< /Size " + QByteArray::number(count) + " /Root 1 0 R /Info " +
          QByteArray::number(infoObject) + " 0 R >>\nstartxref\n" +
          QByteArray::number(static_cast<qlonglong>(xref)) + "\n%%EOF\n");
    // fclose writes out what is still buffered, so a full disk may show only here. Clearing m_File
    // keeps the destructor from closing it again.
    const bool closed = std::fclose(m_File) == 0;
    m_File = nullptr;
    if (!closed) return Fail(QStringLiteral("the PDF file cannot be completed"));
    return !m_Failed;
}
