// Between the row store and the records of a data packet: the change log of a
// full packet, the rows of a change set, and telling the two forms apart.

#include <algorithm>

#include "uDataStore.h"

namespace kv_packet {

// Used only for the rows of a change set. An unmodified row there holds the old values that
// precede a modified row, so it goes out as psOriginal and not as psPlain.
std::uint8_t DeltaState(TUpdateStatus status) {
    switch (status) {
        case usModified:
            return psModified;
        case usInserted:
            return psInserted;
        case usDeleted:
            return psDeleted;
        default:
            return psOriginal;
    }
}

// The reverse of DeltaState, but psPlain and psOriginal both end as usUnmodified. A plain record
// in a change set would therefore be written back as old values.
TUpdateStatus DeltaStatus(std::uint8_t state) {
    switch (state) {
        case psModified:
            return usModified;
        case psInserted:
            return usInserted;
        case psDeleted:
            return usDeleted;
        default:
            return usUnmodified;
    }
}

// Outside a modified record "not changed" means nothing: read it as null.
void NotChangedToNull(TValues& values) {
    for (TValue& v : values)
        if (v.IsNotChanged()) v = std::monostate{};
}

// Four bytes without a terminating zero, so comparisons must give the length themselves.
const char kBinarySignature[4] = {'\x96', '\x19', '\xE0', '\xBD'};

}  // namespace kv_packet

using namespace kv_packet;

// Most records only point at the values of the store's rows. The store must stay alive and
// unchanged for as long as the packet is in use.
TPacket TDataPacketIo::FromStore(const TDataStore& store) {
    TPacket p;
    p.Defs = store.Defs;
    p.IsDelta = store.IsDelta;
    p.Records.reserve(store.Rows.size());
    // A change set keeps its values in Cur whatever the status, deleted rows included, and its row
    // order is already the order of the changes. It therefore leaves here without a change log.
    if (store.IsDelta) {
        for (const auto& row : store.Rows)
            p.Records.push_back(TPacketRecord{DeltaState(row->Status), {}, &row->Cur});
        return p;
    }
    struct TEntry {
        std::uint64_t Seq;
        std::uint32_t Rec, Org, State;
    };
    std::vector<TEntry> log;
    for (const auto& row : store.Rows) {
        // Record numbers in the change log count from 1, so the number is taken before the record
        // is added. A plain row followed by a modified one gives records 1, 2 (old values) and 3
        // (new values), and the log entry 3, 2, psModified.
        const auto next = static_cast<std::uint32_t>(p.Records.size() + 1);
        switch (row->Status) {
            case usUnmodified:
                p.Records.push_back(TPacketRecord{psPlain, {}, &row->Cur});
                break;
            case usInserted:
                p.Records.push_back(TPacketRecord{psInserted, {}, &row->Cur});
                log.push_back({row->ChangeSeq, next, 0, psInserted});
                break;
            case usDeleted:
                p.Records.push_back(TPacketRecord{psDeleted, {}, &row->Org});
                log.push_back({row->ChangeSeq, next, 0, psDeleted});
                break;
            case usModified: {
                p.Records.push_back(TPacketRecord{psOriginal, {}, &row->Org});
                TValues diff(row->Cur.size());
                // The modified record keeps just the fields that differ. The values are computed
                // here, so the record owns them instead of pointing into the row.
                for (size_t i = 0; i < diff.size(); ++i)
                    diff[i] = row->Cur[i] == row->Org[i] ? TValue{TNotChanged{}} : row->Cur[i];
                p.Records.push_back(TPacketRecord{psModified, std::move(diff), nullptr});
                log.push_back({row->ChangeSeq, next + 1, next, psModified});
                break;
            }
        }
    }
    // Rows are visited in storage order, while the log has to list the changes in the order they
    // were made.
    std::sort(log.begin(), log.end(), [](const TEntry& a, const TEntry& b) { return a.Seq < b.Seq; });
    p.ChangeLog.reserve(log.size() * 3);
    for (const TEntry& e : log) {
        p.ChangeLog.push_back(e.Rec);
        p.ChangeLog.push_back(e.Org);
        p.ChangeLog.push_back(e.State);
    }
    return p;
}

std::shared_ptr<TDataStore> TDataPacketIo::ToStore(TPacket&& p) {
    auto store = std::make_shared<TDataStore>();
    store->Defs = std::move(p.Defs);
    store->IsDelta = p.IsDelta;
    const size_t fieldCount = store->Defs.size();
    store->Rows.reserve(p.Records.size());
    // Checked for every record before a row is built, because the code below indexes the values up
    // to fieldCount.
    for (const TPacketRecord& rec : p.Records)
        if (rec.Values.size() != fieldCount)
            FailDataSet(QStringLiteral("Data packet record with a wrong field count"));

    if (p.IsDelta) {
        for (TPacketRecord& rec : p.Records) {
            auto row = std::make_unique<TDataRow>();
            row->Status = DeltaStatus(rec.State);
            row->Cur = std::move(rec.Values);
            // Only a modified row of a change set may keep the "not changed" marks, which
            // TField::IsNotChanged reports.
            if (row->Status != usModified) NotChangedToNull(row->Cur);
            store->Rows.push_back(std::move(row));
        }
        return store;
    }

    // Maps a record number of the change log to its row. Slot 0 stays unused, since 0 in the log
    // means that there is no record.
    std::vector<TDataRow*> byRecord(p.Records.size() + 1, nullptr);  // 1-based
    for (size_t i = 0; i < p.Records.size(); ++i) {
        TPacketRecord& rec = p.Records[i];
        auto row = std::make_unique<TDataRow>();
        switch (rec.State) {
            case psPlain:
                row->Cur = std::move(rec.Values);
                NotChangedToNull(row->Cur);
                break;
            case psInserted:
                row->Status = usInserted;
                row->Cur = std::move(rec.Values);
                NotChangedToNull(row->Cur);
                break;
            case psDeleted:
                row->Status = usDeleted;
                row->Org = std::move(rec.Values);
                NotChangedToNull(row->Org);
                break;
            case psOriginal: {
                // Old values are valid only directly before their modified record, since the two
                // together make one row.
                if (i + 1 >= p.Records.size() || p.Records[i + 1].State != psModified)
                    FailDataSet(
                        QStringLiteral("Data packet record %1 holds old values without a modified record")
                            .arg(i + 1));
                row->Status = usModified;
                row->Org = std::move(rec.Values);
                NotChangedToNull(row->Org);
                TValues& mod = p.Records[i + 1].Values;
                row->Cur.resize(fieldCount);
                // Fields marked "not changed" take the old value, so Cur becomes a complete row
                // again.
                for (size_t f = 0; f < fieldCount; ++f)
                    row->Cur[f] = mod[f].IsNotChanged() ? row->Org[f] : std::move(mod[f]);
                byRecord[i + 2] = row.get();
                // Steps over the modified record just used. With old values at i = 4, i becomes 5
                // and the row is filed under record 6, the number FromStore puts in the log.
                ++i;
                break;
            }
            default:
                // A modified record that follows its old values is consumed with them, so one that
                // arrives here stands alone.
                FailDataSet(QStringLiteral("Data packet record %1 is a modified record without old values")
                                .arg(i + 1));
        }
        byRecord[i + 1] = row.get();
        store->Rows.push_back(std::move(row));
    }
    // A modified row whose values equal the old ones is no change.
    for (auto& row : store->Rows)
        if (row->Status == usModified && row->Cur == row->Org) {
            // This runs before the log is read, so that a row reset here gets no change number
            // even when the log names it.
            row->Org.clear();
            row->Status = usUnmodified;
        }

    if (p.ChangeLog.size() % 3 != 0)
        FailDataSet(QStringLiteral("Data packet change log is not made of triples"));
    std::uint64_t seq = 0;
    // Only the first number of each triple is used. The old record and the state are already known
    // from the records themselves.
    for (size_t k = 0; k < p.ChangeLog.size(); k += 3) {
        const std::uint32_t rec = p.ChangeLog[k];
        if (rec == 0 || rec >= byRecord.size())
            FailDataSet(
                QStringLiteral("Data packet change log names record %1, which does not exist").arg(rec));
        TDataRow* row = byRecord[rec];
        // A row keeps the number of its first mention, as 0 means not numbered yet. Entries for
        // plain rows are passed over without an error.
        if (row && row->Status != usUnmodified && row->ChangeSeq == 0) row->ChangeSeq = ++seq;
    }
    // Changes the log does not name keep the order of the records.
    for (auto& row : store->Rows)
        if (row->Status != usUnmodified && row->ChangeSeq == 0) row->ChangeSeq = ++seq;
    // New changes must sort behind the loaded ones.
    store->NextSeq = seq + 1;
    return store;
}

std::shared_ptr<TDataStore> TDataPacketIo::Read(const QByteArray& bytes) {
    if (bytes.isEmpty()) FailDataSet(QStringLiteral("Empty data packet"));
    if (bytes.size() >= 4 && std::equal(kBinarySignature, kBinarySignature + 4, bytes.constData()))
        return ToStore(ReadBinary(bytes));
    // A byte order mark and leading white space are skipped only to find the first character.
    // ReadXml still receives all the bytes.
    qsizetype i = 0;
    if (bytes.startsWith("\xEF\xBB\xBF")) i = 3;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    if (i < bytes.size() && bytes[i] == '<') return ToStore(ReadXml(bytes));
    FailDataSet(QStringLiteral("Not a data packet: neither the binary signature nor XML"));
}

QByteArray TDataPacketIo::Write(const TDataStore& store, TDataPacketFormat format) {
    const TPacket packet = FromStore(store);
    return format == dfBinary ? WriteBinary(packet) : WriteXml(packet);
}
