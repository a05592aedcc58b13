#pragma once
// Row storage shared by a dataset and its clones. Internal to the dataset
// library.

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "uClientDataSet.h"

[[noreturn]] inline void FailDataSet(const QString& message) {
    throw EDataSetError(message);
}

// A field of a change set's modified row that did not change.
struct TNotChanged {
    friend bool operator==(TNotChanged, TNotChanged) { return true; }
};

// Integers and booleans as int64, date-times and floats as double, text and
// memos as QString, blobs as QByteArray.
struct TValue : std::variant<std::monostate, std::int64_t, double, QString, QByteArray, TNotChanged> {
    using variant::variant;
    bool IsNull() const { return index() == 0 || index() == 5; }
    bool IsNotChanged() const { return index() == 5; }
};
using TValues = std::vector<TValue>;

struct TDataRow {
    TValues Cur;  // current values; empty for a deleted row
    TValues Org;  // values before the first change: modified and deleted rows only
    TUpdateStatus Status = usUnmodified;
    std::uint64_t ChangeSeq = 0;  // order of the first change; 0 when unmodified
};

struct TDataStore {
    std::vector<TFieldDef> Defs;
    std::vector<std::unique_ptr<TDataRow>> Rows;  // storage order, deleted rows included
    std::uint64_t Version = 1;                    // raised by every change of rows or values
    std::uint64_t NextSeq = 1;
    // A change set: every row is a change row whose Status says what it is;
    // nothing is hidden and nothing is logged.
    bool IsDelta = false;

    bool Visible(const TDataRow& row) const { return IsDelta || row.Status != usDeleted; }
};

// One record of a data packet, as both stream forms write and read it.
enum TPacketRowState : std::uint8_t {
    psPlain = 0,
    psOriginal = 1,  // old values of the modified row that follows
    psDeleted = 2,
    psInserted = 4,
    psModified = 8,  // only the changed fields; the others are not changed
};

struct TPacketRecord {
    std::uint8_t State = psPlain;
    TValues Values;                // read records own their values
    const TValues* Ref = nullptr;  // written records may point into the store
    const TValues& Get() const { return Ref ? *Ref : Values; }
};

// The content of a data packet between the stream forms and the store.
struct TPacket {
    std::vector<TFieldDef> Defs;
    std::vector<TPacketRecord> Records;
    // Triples (record number of the change, record number of its old values
    // or 0, state), 1-based, in the order of the changes.
    std::vector<std::uint32_t> ChangeLog;
    bool IsDelta = false;
};

struct TDataPacketIo {
    static TPacket FromStore(const TDataStore& store);
    static std::shared_ptr<TDataStore> ToStore(TPacket&& packet);

    static QByteArray WriteXml(const TPacket& packet);
    static QByteArray WriteBinary(const TPacket& packet);
    static TPacket ReadXml(const QByteArray& bytes);
    static TPacket ReadBinary(const QByteArray& bytes);

    // Either form, told apart by the first bytes.
    static std::shared_ptr<TDataStore> Read(const QByteArray& bytes);
    static QByteArray Write(const TDataStore& store, TDataPacketFormat format);

    static const TDataStore& StoreOf(const TClientDataSet& ds) { return *ds.m_Store; }
    static void Adopt(TClientDataSet& ds, std::shared_ptr<TDataStore> store) {
        ds.AdoptStore(std::move(store));
    }
};
