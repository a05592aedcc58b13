/*
 * Turns search values into SQL condition texts and packs such texts, or a table key, into byte
 * messages for the server. Values pass through QuotedValue on their way into a condition, while
 * column names go in as given. The functions share no state and can be called in any order.
 */
#include "uDocRequests.h"

namespace {

// Writes the low byte first, so "A" becomes 41 00; a character outside the 16-bit range takes two
// units, four bytes. No length or terminator is added.
void AppendUtf16(QByteArray& bytes, const QString& text) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        bytes.append(static_cast<char>(u & 0xFF));
        bytes.append(static_cast<char>((u >> 8) & 0xFF));
    }
}

QByteArray ArchiveHeader(int sub) {
    QByteArray bytes;
    bytes.append(char(2)).append(char(4)).append(static_cast<char>(sub));
    return bytes;
}

}  // namespace

QString QuotedValue(const QString& text) {
    QString doubled = text;
    // Doubling comes before the outer quotes are added, or those would be doubled too: a'b becomes
    // 'a''b'.
    doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

QString PatientRecordsCondition(const QString& pId) {
    return QStringLiteral("a.p_id like ") + QuotedValue(pId);
}

QString RecordNumberCondition(const QString& pattern) {
    return QStringLiteral("doc_id like ") + QuotedValue(pattern);
}

QString RecentPatientsOrdering() {
    return QStringLiteral("order by p_id = '1000' desc, last_time desc");
}

QString LastTimeBetweenCondition(const QString& from, const QString& to) {
    return QStringLiteral("last_time between ") + QuotedValue(from) + QStringLiteral(" and ") + QuotedValue(to);
}

QString ContainsCondition(const QString& column, const QString& text) {
    return column + QStringLiteral(" like ") + QuotedValue(QLatin1Char('%') + text + QLatin1Char('%'));
}

QByteArray DocumentRequest(TDocSearchMode mode, const QString& text) {
    QByteArray bytes = ArchiveHeader(1);
    bytes.append(static_cast<char>(mode));
    AppendUtf16(bytes, text);
    return bytes;
}

QByteArray PatientRequest(TDocSearchMode mode, const QString& text) {
    QByteArray bytes = ArchiveHeader(4);
    bytes.append(static_cast<char>(mode));
    AppendUtf16(bytes, text);
    return bytes;
}

QByteArray CountRequest(const QString& date) {
    QByteArray bytes = ArchiveHeader(5);
    AppendUtf16(bytes, date);
    return bytes;
}

QByteArray RecordTableRequest(int tableId, std::int32_t key) {
    QByteArray bytes = ArchiveHeader(3);
    bytes.append(static_cast<char>(tableId));
    const auto k = static_cast<std::uint32_t>(key);
    // The unsigned copy keeps the shifts well defined for negative keys; 0x01020304 goes out as 04
    // 03 02 01.
    for (int i = 0; i < 4; ++i) bytes.append(static_cast<char>((k >> (8 * i)) & 0xFF));
    bytes.append(char(0)).append(char(0));
    return bytes;
}
