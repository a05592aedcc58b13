#pragma once
// The report upload notice: [2, 20, 1, kind] and the text in UTF-16LE (no
// byte-order mark, no terminator). Kind 2 is a HIS report a user printed,
// which the server answers with [2, 20, 3]; kind 1 a cloud report made for
// the server, which it does not answer. The text is ten fields joined by
// "&"; the server splits at every "&", so an "&" inside a field goes out as
// the full-width "＆" and the later fields keep their places.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "uDateTime.h"

class TBedDocument;
class TSocketClient;

inline constexpr std::uint8_t kNoticeKindCloud = 1;
inline constexpr std::uint8_t kNoticeKindHis = 2;

// The fields in the notice's order, joined.
QString JoinNoticeFields(const std::vector<QString>& fields);
// The whole message.
QByteArray ReportNoticeBytes(std::uint8_t kind, const QString& text);
// Sends the notice on the server link; false (logged) when it did not go out.
// The text holds personal data: it is logged at TRACE only.
bool SendReportNotice(TSocketClient* link, std::uint8_t kind, const QString& text);

// The gestational age of the notice: whole weeks, "+" and the days when
// they are not 0 ("38+4", "40"); empty before the first whole week.
QString GestationalAgeText(TDateTime happenTime, TDateTime lastMenses);

// The ten fields of a record's notice as the bed document holds them: the
// patient's name and gestational age from the patient row, the result text
// last. Empty fields where the document has no such row or field.
std::vector<QString> ReportNoticeFields(TBedDocument& document, const QString& result);
