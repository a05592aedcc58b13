#pragma once
// The archive's requests to the server ([2,4,...]) and the search texts they
// carry. A text names one condition or ordering in the form the server's
// query reader accepts; a value stands in single quotes, each quote inside
// doubled, and the server binds it.
#include <QByteArray>
#include <QString>
#include <cstdint>

enum class TDocSearchMode : std::uint8_t {
    Operation = 1,
    DateRange = 2,
    RecordNumber = 3,
    PatientId = 4,
    InpatientId = 5,
    OutpatientId = 6,
    Name = 7,
    Recent = 8,
    Phone = 10,
};

// 'text' with each quote doubled.
QString QuotedValue(const QString& text);
// The records of exactly one patient (no wildcards).
QString PatientRecordsCondition(const QString& pId);
// Records (and their patient) whose number matches the pattern as typed.
QString RecordNumberCondition(const QString& pattern);
// The default patient list: the placeholder first, then the newest.
QString RecentPatientsOrdering();
// Patients last monitored from `from` 00:00 up to `to` 00:00 (texts "yyyy-mm-dd").
QString LastTimeBetweenCondition(const QString& from, const QString& to);
// Patients whose column holds the text anywhere (% and _ as typed match as patterns).
QString ContainsCondition(const QString& column, const QString& text);

// [2,4,sub,mode] + the text as UTF-16LE (no mode byte for the count).
QByteArray DocumentRequest(TDocSearchMode mode, const QString& text);
QByteArray PatientRequest(TDocSearchMode mode, const QString& text);
QByteArray CountRequest(const QString& date);
// [2,4,3,table,key int32 LE,0,0].
QByteArray RecordTableRequest(int tableId, std::int32_t key);
