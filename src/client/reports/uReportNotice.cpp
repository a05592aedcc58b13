/*
 * Turns the rows of a bed document into the upload notice and sends it. ReportNoticeFields
 * collects the texts, JoinNoticeFields makes one string of them, and SendReportNotice encodes that
 * string through ReportNoticeBytes before passing it to the link. The caller joins the fields
 * between collecting and sending. A missing value becomes an empty text instead of being dropped,
 * so the positions of the others hold.
 */
#include "uReportNotice.h"

#include <cmath>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uLog.h"
#include "uRecordDates.h"
#include "uSocketClient.h"

namespace {

const char* const kNoticeTag = "SendUploadNotice";

// A null, closed or empty dataset, an unknown field and a null value all give the same empty text,
// so callers need no checks of their own.
QString NoticeFieldText(TClientDataSet* data, const char* name) {
    if (!data || !data->Active() || data->IsEmpty()) return {};
    TField* field = data->FindField(QString::fromLatin1(name));
    return field && !field->IsNull() ? field->AsString() : QString();
}

}  // namespace

QString JoinNoticeFields(const std::vector<QString>& fields) {
    QString text;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) text += QLatin1Char('&');
        QString field = fields[i];
        // Works on the copy, so the caller's fields stay unchanged. The fields "A&B", "" and "C"
        // become "A＆B&&C", which still splits into three.
        field.replace(QLatin1Char('&'), QChar(0xFF06));
        text += field;
    }
    return text;
}

QByteArray ReportNoticeBytes(std::uint8_t kind, const QString& text) {
    QByteArray bytes;
    bytes.reserve(4 + text.size() * 2);
    bytes.append(char(2)).append(char(20)).append(char(1)).append(static_cast<char>(kind));
    // Each UTF-16 unit is split by hand, so the low byte leads on any host: U+5B55 goes out as 55
    // 5B. A character outside the basic plane goes as its two surrogates.
    for (QChar c : text) {
        const char16_t u = c.unicode();
        bytes.append(static_cast<char>(u & 0xFF)).append(static_cast<char>(u >> 8));
    }
    return bytes;
}

bool SendReportNotice(TSocketClient* link, std::uint8_t kind, const QString& text) {
    const QByteArray bytes = ReportNoticeBytes(kind, text);
    KV_LOG_TRACE(kNoticeTag, "kind %d: %s", kind, text.toUtf8().constData());
    if (link &&
        link->Send(reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<int>(bytes.size())))
        return true;
    KV_LOG_ERROR(kNoticeTag, "the report upload notice (kind %d, %lld bytes) was not sent", kind,
                 static_cast<long long>(bytes.size()));
    return false;
}

QString GestationalAgeText(TDateTime happenTime, TDateTime lastMenses) {
    // The difference counts days, and trunc drops the part of a day: 270.6 becomes 270, which is
    // 38 weeks and 4 days.
    const double span = std::trunc(happenTime - lastMenses);
    // Must come before the cast, because converting NaN or a value beyond the range of int is
    // undefined.
    if (!std::isfinite(span) || std::fabs(span) > 1e6) return {};
    return GestationWeeksText(static_cast<int>(span));
}

std::vector<QString> ReportNoticeFields(TBedDocument& document, const QString& result) {
    TClientDataSet* doc = document.CdsDocument();
    TClientDataSet* patient = document.CdsPatient();
    QString age;
    TField* menses = patient && patient->Active() && !patient->IsEmpty()
                         ? patient->FindField(QStringLiteral("last_menses"))
                         : nullptr;
    TField* happen =
        doc && doc->Active() && !doc->IsEmpty() ? doc->FindField(QStringLiteral("happen_time")) : nullptr;
    // Both dates are needed; if either is missing, age stays empty but keeps its place in the
    // list.
    if (menses && !menses->IsNull() && happen && !happen->IsNull())
        age = GestationalAgeText(happen->AsDateTime(), menses->AsDateTime());
    // The order is part of the message format, since the joined text carries no field names.
    return {NoticeFieldText(doc, "p_HIS_check_id"),
            NoticeFieldText(doc, "doc_id"),
            NoticeFieldText(patient, "social_id"),
            NoticeFieldText(patient, "name"),
            NoticeFieldText(patient, "phone"),
            NoticeFieldText(doc, "gp"),
            age,
            NoticeFieldText(doc, "happen_time"),
            NoticeFieldText(doc, "operator_id"),
            result};
}
