#pragma once
// Replies of the archive's server built from tables of the test, and the
// record rows the archive lists.
#include <QVariant>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "uClientDataSet.h"
#include "uDataSetStream.h"
#include "uDateTime.h"
#include "uMemoryStream.h"
#include "uParamMessages.h"

namespace archivetest {

using TBytes = std::vector<std::uint8_t>;

// The target takes the source's rows, as from a table reply.
inline void FillTable(TClientDataSet* target, const TClientDataSet& source) {
    TMemoryStream stream;
    SaveToPackedStream(source, stream);
    stream.SetPosition(0);
    LoadFromPackedStream(*target, stream);
}

// The message begins with these bytes.
inline bool Starts(const TBytes& m, std::initializer_list<int> head) {
    if (m.size() < head.size()) return false;
    size_t i = 0;
    for (int b : head)
        if (m[i++] != b) return false;
    return true;
}

// The UTF-16LE text of the message from a byte on.
inline QString TextFrom(const TBytes& m, size_t from) {
    QString text;
    for (size_t i = from; i + 1 < m.size(); i += 2)
        text += QChar(static_cast<char16_t>(m[i] | (m[i + 1] << 8)));
    return text;
}

inline TBytes Packed(TBytes head, const TClientDataSet& table) {
    TMemoryStream stream;
    SaveToPackedStream(table, stream);
    const auto* p = static_cast<const std::uint8_t*>(stream.Memory());
    head.insert(head.end(), p, p + stream.Size());
    return head;
}

// Record-list rows: doc_id, p_id, name, monitor_dots, happen_time, last_menses, bed_no.
struct TListRow {
    QString DocId, PId, Name;
    int Dots = 0;
    TDateTime Start = 0;
    TDateTime LastMenses = 0;
};

inline std::unique_ptr<TClientDataSet> RecordList(const std::vector<TListRow>& rows) {
    std::vector<std::vector<QVariant>> values;
    for (const TListRow& r : rows)
        values.push_back({r.DocId, r.PId, r.Name, r.Dots, r.Start, r.LastMenses, 3, 0, 0});
    return ParamTable({{"doc_id", ftString},
                       {"p_id", ftString},
                       {"name", ftString},
                       {"monitor_dots", ftInteger},
                       {"happen_time", ftDateTime},
                       {"last_menses", ftDateTime},
                       {"bed_no", ftInteger},
                       {"IsCloud", ftInteger},
                       {"post_status", ftInteger}},
                      values);
}

// document_data rows of one record: FHR1, TOCO and marks of n points.
inline std::unique_ptr<TClientDataSet> DataBlocks(const QString& docId, const QByteArray& fhr1,
                                                  const QByteArray& toco) {
    const QByteArray marks(fhr1.size(), '\0');
    return ParamTable({{"doc_id", ftString}, {"data_type", ftInteger}, {"order_no", ftInteger}, {"doc_data", ftBlob}},
                      {{docId, 1, 1, fhr1}, {docId, 4, 1, toco}, {docId, 5, 1, marks}});
}

}  // namespace archivetest
