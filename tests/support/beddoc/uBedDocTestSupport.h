/*
 * Lets a test drive a TBedDocument without a real owner, device or database. Item, RealTimeRecord
 * and DeviceMessage nest into one another to build the bytes of a device message, and Feed hands
 * the result to the document. OpenRecordDataSets gives the document empty tables to write to, and
 * Dictionary builds an alarm dictionary. What the document did is then read from RecordingOwner's
 * posted list and, through RowsOf, from the datasets.
 */
#pragma once
// Shared pieces of the bed document tests: a recording owner, message
// builders and datasets with the columns of the record's tables.
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "uBedDocument.h"
#include "uBedDocumentOwner.h"
#include "uClientDataSet.h"
#include "uMemPool.h"

namespace beddoctest {

// Stands in for the document's owner: messages are kept in the order posted and none is acted on,
// so a test checks the list afterwards.
class RecordingOwner : public IBedDocumentOwner {
public:
    struct Posted {
        std::uint32_t Msg;
        std::uintptr_t WParam;
        std::intptr_t LParam;
    };
    // Returns true so that the document sees the post as accepted.
    bool PostOwnerMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override {
        posted.push_back({msg, wParam, lParam});
        return true;
    }
    // Hands back the caller's default, so texts in a test do not depend on a language file.
    std::string GetText(const std::string&, const std::string&, const std::string& defaultText) override {
        return defaultText;
    }
    std::string FormName() const override { return "TfrmServerMain"; }
    bool IsServer() const override { return server; }

    std::vector<Posted> posted;
    // Returned by IsServer(); a test sets it to false to run the document as a non-server owner.
    bool server = true;
};

// A device data message: the 6-byte head at position 2 (point index, kind,
// repeat status) followed by the record bytes.
inline std::vector<std::uint8_t> DeviceMessage(char kind, std::uint8_t status,
                                               const std::vector<std::uint8_t>& record) {
    // The point index stays zero, kind lands at byte 6 and status at byte 7, so the record begins
    // at byte 8.
    std::vector<std::uint8_t> m = {0x01, 0x01, 0, 0, 0, 0, static_cast<std::uint8_t>(kind), status};
    m.insert(m.end(), record.begin(), record.end());
    return m;
}

// A version-2 real-time record with the given items (already encoded).
inline std::vector<std::uint8_t> RealTimeRecord(const std::vector<std::vector<std::uint8_t>>& items,
                                                std::uint8_t deviceType = 0x10) {
    // The last header byte is the item count. It is a single byte, so a record can describe at
    // most 255 items.
    std::vector<std::uint8_t> r = {7, deviceType, 0, 0, 7, static_cast<std::uint8_t>(items.size())};
    for (const auto& item : items) r.insert(r.end(), item.begin(), item.end());
    return r;
}

// Encodes one item as tag, length and value. Tags below 0x80 carry a one-byte length, so their
// value must not exceed 255 bytes. Tags from 0x80 up carry two length bytes, low byte first: 300
// bytes are written as 0x2C 0x01.
inline std::vector<std::uint8_t> Item(std::uint8_t tag, const std::vector<std::uint8_t>& value) {
    std::vector<std::uint8_t> item = {tag};
    if (tag < 0x80) {
        item.push_back(static_cast<std::uint8_t>(value.size()));
    } else {
        item.push_back(static_cast<std::uint8_t>(value.size() & 0xFF));
        item.push_back(static_cast<std::uint8_t>(value.size() >> 8));
    }
    item.insert(item.end(), value.begin(), value.end());
    return item;
}

// Wraps message bytes in the pool node that ReceiveBedData takes. The node points into the vector
// of the same object, so the Message must outlive each use of the node, its bytes must not be
// resized, and a copy's node would still point at the original's buffer.
struct Message {
    explicit Message(std::vector<std::uint8_t> b) : bytes(std::move(b)) {
        node.buffer = bytes.data();
        node.size = static_cast<std::int32_t>(bytes.size());
        node.use_size = node.size;
        node.use_flag = 1;
        node.next = nullptr;
    }
    std::vector<std::uint8_t> bytes;
    MemNode node{};
};

// Position 2 skips the two leading 0x01 bytes, so the document starts reading at the head. The
// message is destroyed on return, which means the node is valid only during the call.
inline void Feed(TBedDocument& doc, char kind, std::uint8_t status, const std::vector<std::uint8_t>& record) {
    Message m(DeviceMessage(kind, status, record));
    doc.ReceiveBedData(&m.node, 2);
}

// Opens a dataset empty with the given (name, type) columns.
inline void OpenEmpty(TClientDataSet* ds, const std::vector<std::pair<const char*, TFieldType>>& columns) {
    // The dataset is closed and its old definitions cleared first, so it can be opened again with
    // other columns; CreateDataSet then builds it from the new ones.
    ds->Close();
    ds->FieldDefs().Clear();
    for (const auto& [name, type] : columns)
        ds->FieldDefs().Add(QString::fromLatin1(name), type, type == ftString ? 64 : 0);
    ds->CreateDataSet();
}

// Call this before feeding data whose handling writes to these tables. It also empties them,
// because each dataset is closed and created anew, so rows from an earlier step are gone.
inline void OpenRecordDataSets(TBedDocument& doc) {
    OpenEmpty(doc.CdsDocumentWarn(), {{"doc_id", ftString},
                                      {"fhr_no", ftInteger},
                                      {"doc_pos_begin", ftInteger},
                                      {"doc_pos_end", ftInteger},
                                      {"begin_time", ftDateTime},
                                      {"warn_level", ftInteger},
                                      {"warn_sysid", ftString},
                                      {"warn_type", ftString},
                                      {"warn_info", ftString},
                                      {"span_time", ftString}});
    OpenEmpty(doc.CdsDocumentBPList(), {{"doc_id", ftString},
                                        {"doc_pos", ftInteger},
                                        {"sbp", ftInteger},
                                        {"dbp", ftInteger},
                                        {"mbp", ftInteger},
                                        {"local_time", ftString}});
    OpenEmpty(doc.CdsDocumentEvent(), {{"doc_id", ftString},
                                       {"doc_pos", ftInteger},
                                       {"event_type", ftString},
                                       {"event_sysid", ftString},
                                       {"fhr_no", ftInteger},
                                       {"event_name", ftString},
                                       {"local_time", ftString},
                                       {"happen_time", ftDateTime}});
    OpenEmpty(doc.CdsDocument(), {{"doc_id", ftString}, {"p_id", ftString}, {"bed_no", ftInteger}});
}

// An alarm dictionary: (sys_id, warn_type, warn_info, warn_level, warn_value).
using DicRow = std::tuple<const char*, const char*, const char*, int, int>;
// The caller owns the returned dataset and must keep it alive while a document uses it. Rows keep
// the order given, and the texts are read as UTF-8.
inline std::unique_ptr<TClientDataSet> Dictionary(const std::vector<DicRow>& rows) {
    auto ds = std::make_unique<TClientDataSet>();
    OpenEmpty(ds.get(), {{"sys_id", ftString},
                         {"warn_type", ftString},
                         {"warn_info", ftString},
                         {"warn_level", ftInteger},
                         {"warn_value", ftInteger}});
    for (const auto& [id, type, info, level, value] : rows) {
        ds->Append();
        ds->FieldByName("sys_id")->SetAsString(QString::fromUtf8(id));
        ds->FieldByName("warn_type")->SetAsString(QString::fromUtf8(type));
        ds->FieldByName("warn_info")->SetAsString(QString::fromUtf8(info));
        ds->FieldByName("warn_level")->SetAsInteger(level);
        ds->FieldByName("warn_value")->SetAsInteger(value);
        ds->Post();
    }
    return ds;
}

// The rows of a dataset as text, one string per row with "|" between fields.
inline std::vector<std::string> RowsOf(TClientDataSet* ds, const std::vector<const char*>& fields) {
    // Walks a cloned cursor, so reading the rows does not move the current record of the dataset
    // under test.
    std::vector<std::string> out;
    TClientDataSet c;
    c.CloneCursor(ds, true);
    for (c.First(); !c.Eof(); c.Next()) {
        std::string row;
        for (size_t i = 0; i < fields.size(); ++i) {
            // The separator goes before each field but the first, so doc_id "d1" and doc_pos 50
            // give "d1|50". A "|" inside a value is not escaped.
            if (i) row += "|";
            row += c.FieldByName(fields[i])->AsString().toStdString();
        }
        out.push_back(row);
    }
    return out;
}

}  // namespace beddoctest
