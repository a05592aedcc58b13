/*
 * Carries patient and document details and events between the monitoring units and the bed
 * documents, in both directions. Register hooks the methods into the command table and the
 * document requests. Incoming packets are matched to a bed, written into its datasets under the
 * DataLock, saved and, for patient and document details, announced to the clients. Outgoing data
 * is read from the same datasets into a byte record, which SendRecord puts behind a unit packet
 * head and passes to the controller link. Items travel as tag, length byte and value in both
 * directions, except for events, which have a fixed layout.
 */
#include "uDocumentInfoExchange.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uClientProtocol.h"
#include "uCodePage.h"
#include "uDateTime.h"
#include "uDocumentRequests.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uServerDataModule.h"
#include "uSocketServerClient.h"
#include "uUnitCommands.h"

namespace {

// The common tag for trace, debug and warning lines; the error lines name their method instead.
constexpr const char* kInfoTag = "TServerDataModule";
// Byte 0 of a packet holds its length - 1: no packet of ours may pass 256 bytes,
// or the unit reads a wrong frame.
constexpr int kMaxUnitPacket = 256;
// The largest value one length byte can express.
constexpr int kMaxItemBytes = 255;
// The bytes ahead of the name in an event record: two fixed ones, the bed, four of distance and
// the name's length.
constexpr int kEventRecordHead = 8;
// Counted in UTF-16 units of two bytes each, after the packet head and the event head are taken
// off. The result stays below 128, so the name's byte count also fits its single length byte.
constexpr int kMaxEventNameUnits = (kMaxUnitPacket - kUnitPacketHead - kEventRecordHead) / 2;
// Gives 75 points a minute and 4500 an hour, the figures the event time below is worked out with.
constexpr double kSecondsPerPoint = 0.8;

using Bytes = std::vector<std::uint8_t>;

// Missing dataset, closed dataset, no row and unknown field all read as empty text. The senders
// skip most items with such text.
QString InfoFieldText(TClientDataSet* ds, const char* field) {
    if (!ds || !ds->Active() || ds->IsEmpty()) return {};
    TField* f = ds->FindField(QString::fromLatin1(field));
    return f ? f->AsString() : QString();
}

// The field's date, invalid when it is null or unreadable.
QDateTime InfoFieldDate(TClientDataSet* ds, const char* field) {
    if (!ds || !ds->Active() || ds->IsEmpty()) return {};
    TField* f = ds->FindField(QString::fromLatin1(field));
    if (!f || f->IsNull()) return {};
    try {
        return DateTimeToQDateTime(f->AsDateTime());
    } catch (const std::exception&) {
        return {};
    }
}

// Whole years from one date to another, -1 when either is unknown.
int InfoWholeYears(const QDate& from, const QDate& to) {
    // The year difference is one too high until the birthday has come round. Born 2000-06-15, a
    // person is 23 on 2024-06-14 and 24 a day later. A from date after the to date gives a
    // negative number, which the sender treats like an unknown age.
    if (!from.isValid() || !to.isValid()) return -1;
    int years = to.year() - from.year();
    if (to.month() < from.month() || (to.month() == from.month() && to.day() < from.day())) --years;
    return years;
}

QString InfoDateText(const QDate& date) {
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// Takes exactly length bytes and needs no terminator. Callers must first limit length to what the
// packet holds and keep it from being negative.
QString InfoUnitText(const std::uint8_t* bytes, int length) {
    return QString::fromStdString(CodePage::AnsiToUtf8(
        std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length))));
}

// Tag, length byte and value (cut to one length byte at a whole character).
bool AddInfoItem(Bytes& record, std::uint8_t tag, const QString& text, size_t maxBytes = kMaxItemBytes) {
    // The text is converted first, because the space it needs depends on its ANSI bytes and not on
    // its characters.
    const std::string ansi = CodePage::Utf8ToAnsi(text.toStdString(), maxBytes, nullptr);
    // The packet head is counted in although it is added later by SendRecord. On false the record
    // is untouched, so the items already in it remain valid and can still be sent.
    if (record.size() + 2 + ansi.size() + kUnitPacketHead > static_cast<size_t>(kMaxUnitPacket)) return false;
    record.push_back(tag);
    record.push_back(static_cast<std::uint8_t>(ansi.size()));
    record.insert(record.end(), ansi.begin(), ansi.end());
    return true;
}

}  // namespace

TDocumentInfoExchange::TDocumentInfoExchange(const TDocumentInfoOptions& o)
    : m_Pool(o.Pool),
      m_Beds(o.Beds),
      m_Module(o.DataModule),
      m_Requests(o.Requests),
      m_SendToController(o.SendToController) {}

// The callbacks hold this object by pointer, so it must live as long as the command table and the
// requests may call them. Either part may be missing; its hooks are then left out.
void TDocumentInfoExchange::Register() {
    if (m_Module)
        m_Module->Commands().Register(TClientCommand::DocumentInfo,
                                      [this](CellClient*, MemNode* m) { ReceiveDocumentInfoFromMachine(m); });
    if (m_Requests) {
        m_Requests->SetUnitInfoSenders([this](int bed) { DoSendDoucmentInfoToMachine(bed); },
                                       [this](int bed) { DoSendDoucmentInfoTo615Q(bed); });
        m_Requests->SetEventToUnitSender(
            [this](int bed, const TClientDataSet& changeSet) { SendDocumentEventToMachine(bed, changeSet); });
    }
}

// Only a bed that records accepts details from its unit; for other beds the packet is dropped. The
// senders and the event methods look the bed up themselves and do not ask for a running record.
TBedDocument* TDocumentInfoExchange::RecordingBed(int bed) const {
    if (bed < 1 || bed > 201 || !m_Beds) return nullptr;
    TBedDocument* doc = m_Beds(bed);
    return doc && doc->IsRecording() ? doc : nullptr;
}

// Returns the number before the step and stores the one after it, with 255 followed by 0. When
// another thread got in between, the exchange fails and reloads seen, so two senders do not take
// the same step of the counter.
std::uint8_t TDocumentInfoExchange::NextPacketIndex() {
    unsigned seen = m_PacketIndex.load();
    while (!m_PacketIndex.compare_exchange_weak(seen, seen >= 255 ? 0 : seen + 1)) {
    }
    return static_cast<std::uint8_t>(seen);
}

// length counts the record alone; the head is added here. The node stays with its handle during
// the send, since the controller link does not take the packet over. Without a free node the
// packet is dropped, and without a link nothing goes out.
void TDocumentInfoExchange::SendRecord(TBedDocument* doc, const std::uint8_t* record, int length,
                                       std::uint8_t packetIndex) {
    TMemNodeHandle node = TakeMemNode(m_Pool, length + kUnitPacketHead);
    if (!node) {
        return;
    }
    WriteUnitPacketHeader(node->buffer, length + kUnitPacketHead, doc->MachineNo(), packetIndex,
                          doc->DeviceType());
    std::memcpy(node->buffer + kUnitPacketHead, record, static_cast<size_t>(length));
    node->use_size = length + kUnitPacketHead;
    if (m_SendToController) m_SendToController(node.Get(), doc->ConnectionId());
}

// The caller must hold the DataLock, as none is taken here. Every table name other than patient
// means the document row. True is returned only when the text really differed, which lets a unit
// repeat its details without causing a save and messages to all clients.
bool TDocumentInfoExchange::UpdateBedDocField(int bed, const char* table, const char* field,
                                              const QString& value) {
    TBedDocument* doc = RecordingBed(bed);
    if (!doc) return false;
    TClientDataSet* ds = std::strcmp(table, "patient") == 0 ? doc->CdsPatient() : doc->CdsDocument();
    if (!ds || !ds->Active() || ds->IsEmpty()) return false;
    TField* f = ds->FindField(QString::fromLatin1(field));
    if (!f || f->AsString() == value) return false;
    ds->Edit();
    f->SetAsString(value);
    ds->Post();
    return true;
}

// The packet has the bed in byte 2, the mode in byte 3, the item count in byte 4 and items from
// byte 5. In mode 3 the first item names a patient to load. After that the bed is given a patient
// row and a document row if it has none, the remaining items are written into them, and both are
// saved only when something changed.
void TDocumentInfoExchange::ReceiveDocumentInfoFromMachine(const MemNode* m) {
    if (!m || !m->buffer || !m_Module) return;
    const std::uint8_t* b = m->buffer;
    const int n = m->use_size;
    KV_LOG_TRACE(kInfoTag, "enter ReceiveDocumentInfoFromMachine use_size=%d", n);
    // Bytes up to index 4 are read next, so a shorter packet is dropped before it is touched.
    if (n <= 4) return;
    const int bed = b[2];
    const int mode = b[3];
    int count = b[4];
    int pos = 5;
    TBedDocument* doc = RecordingBed(bed);
    if (!doc) return;
    // Kept outside the try because the messages to the clients are sent after the lock is released
    // and depend on all three.
    bool changed = false, documentSaved = false, patientSaved = false;
    try {
        KV_AUTOLOCK(doc->DataLock());
        TClientDataSet* pat = doc->CdsPatient();
        TClientDataSet* d = doc->CdsDocument();
        if (!pat || !d) return;
        std::string firstText;
        if (mode == 3) {
            // The naming item is used up here, so the loop further down must expect one item
            // fewer.
            if (count > 0) --count;
            // The item's two head bytes must be present before its length is read, and the whole
            // value before it is used. A cut naming item ends the call, since half an id could
            // name someone else.
            if (pos + 2 > n || pos + 2 + b[pos + 1] > n) return;
            const int tag = b[pos];
            const int len = b[pos + 1];
            firstText = InfoUnitText(b + pos + 2, len).toStdString();
            pos += 2 + len;
            std::string pid;
            // Tags 8 and 9 look the patient up by outpatient or inpatient number, 19 goes through
            // a document's id, and 18 is the patient's id itself. The sort compares p_id as a
            // number; as text, 999 would come before 1000. Other tags leave pid empty, and the
            // call ends below.
            switch (tag) {
                case 8:
                    pid = m_Module->GetFieldValueBySql(
                        "SELECT p_id FROM patient WHERE outpatient_id = ? ORDER BY CAST(p_id AS UNSIGNED) "
                        "DESC",
                        {firstText}, "p_id");
                    break;
                case 9:
                    pid = m_Module->GetFieldValueBySql(
                        "SELECT p_id FROM patient WHERE inpatient_id = ? ORDER BY CAST(p_id AS UNSIGNED) "
                        "DESC",
                        {firstText}, "p_id");
                    break;
                case 19:
                    pid = m_Module->GetFieldValueBySql("SELECT p_id FROM document WHERE doc_id = ?",
                                                       {firstText}, "p_id");
                    break;
                case 18:
                    pid = firstText;
                    break;
                default:
                    break;
            }
            // Looked up in a dataset of its own first, so an unknown patient does not wipe the
            // rows the bed is showing.
            TClientDataSet found;
            if (pid.empty() ||
                !m_Module->CreateCdsBySql("SELECT * FROM patient WHERE p_id = ?", {pid}, found) ||
                found.IsEmpty())
                return;  // the unit names a patient this station does not know
            if (!m_Module->CreateCdsBySql("SELECT * FROM patient WHERE p_id = ?", {pid}, *pat) ||
                pat->IsEmpty())
                return;
            pat->Edit();
            TField* times = pat->FieldByName(QStringLiteral("max_times"));
            // Loading a known patient for this record counts as one more visit. The raised number
            // goes into the document's times further down.
            times->SetAsInteger(times->AsInteger() + 1);
            pat->Post();
            doc->SetPId(QString::fromStdString(pid));
            changed = true;
        }
        // A bed without a patient, or with the shared placeholder 1000, gets a row of its own
        // here. Otherwise the unit's name and numbers would be written into the placeholder that
        // other beds use too.
        if (!pat->Active() || pat->IsEmpty() || InfoFieldText(pat, "p_id") == QStringLiteral("1000")) {
            const std::int64_t id = m_Module->GetTableMaxID(10);
            if (id <= 0 || !m_Module->CreateCdsBySql("SELECT * FROM patient WHERE 1=2", {}, *pat)) {
                KV_LOG_WARN(kInfoTag, "bed %d: no new patient could be made", bed);
                return;
            }
            const QString pid = QString::number(id);
            pat->Append();
            pat->FieldByName("p_id")->SetAsString(pid);
            pat->FieldByName("last_time")->SetAsDateTime(doc->StartTime());
            pat->FieldByName("create_time")->SetAsDateTime(NowDateTime());
            pat->FieldByName("create_operator")->SetAsString(QStringLiteral("0001"));
            pat->FieldByName("max_times")->SetAsInteger(1);
            pat->FieldByName("birthday")->SetAsDateTime(EncodeDate(1900, 1, 1));
            // Starting from the record's own start makes the weeks zero until the unit or a client
            // gives a real date.
            pat->FieldByName("last_menses")->SetAsDateTime(doc->StartTime());
            pat->Post();
            doc->SetPId(pid);
            changed = true;
        }
        const QString patientId = InfoFieldText(pat, "p_id");
        const QString maxTimes = InfoFieldText(pat, "max_times");
        if (!d->Active()) (void)m_Module->CreateCdsBySql("SELECT * FROM document WHERE 1=2", {}, *d);
        // A closed dataset was just opened empty; if that failed there is nothing to write into.
        if (!d->Active()) return;
        // The new row starts with monitor_status 1 because RecordingBed let only a recording bed
        // through. The bed number serves as hospital bed number until an item with tag 17 brings
        // another.
        if (d->IsEmpty()) {
            const std::int64_t id = m_Module->GetTableMaxID(11);
            if (id <= 0) {
                KV_LOG_WARN(kInfoTag, "bed %d: no new document could be made", bed);
                return;
            }
            const QString docId = QString::number(id);
            d->Append();
            d->FieldByName("doc_id")->SetAsString(docId);
            d->FieldByName("p_id")->SetAsString(patientId);
            d->FieldByName("happen_time")->SetAsDateTime(doc->StartTime());
            d->FieldByName("monitor_status")->SetAsString(QStringLiteral("1"));
            d->FieldByName("bed_no")->SetAsString(QString::number(bed));
            d->FieldByName("hospital_bed_no")->SetAsString(QString::number(bed));
            d->FieldByName("deleted")->SetAsString(QStringLiteral("0"));
            d->FieldByName("operator_id")->SetAsString(QStringLiteral("0001"));
            d->FieldByName("times")->SetAsString(maxTimes);
            d->Post();
            doc->SetDocId(docId);
            changed = true;
        }
        if (mode == 3) {
            const std::string bedNo = m_Module->GetFieldValueBySql(
                "SELECT hospital_bed_no FROM document WHERE doc_id = ? ORDER BY times DESC", {firstText},
                "hospital_bed_no");
            // Taken from the patient's document with the highest visit number, so a returning
            // patient keeps the last known value until a tag 7 item replaces it.
            const std::string gp =
                m_Module->GetFieldValueBySql("SELECT gp FROM document WHERE p_id = ? ORDER BY times DESC",
                                             {patientId.toStdString()}, "gp");
            d->Edit();
            d->FieldByName("hospital_bed_no")->SetAsString(QString::fromStdString(bedNo));
            d->FieldByName("times")->SetAsString(maxTimes);
            d->FieldByName("gp")->SetAsString(QString::fromStdString(gp));
            d->Post();
        }
        const QDate today = QDate::currentDate();
        // Ends at the announced count or when not even an item head is left, whichever comes
        // first, so a count that is too high does no harm.
        for (int i = 0; i < count && pos + 2 <= n; ++i) {
            const int tag = b[pos];
            const int len = b[pos + 1];
            KV_LOG_TRACE(kInfoTag, "enter TServerDataModule::ReceiveDocumentInfoFromMachine pType=%d", tag);
            // A value that claims more than the packet holds is read only to the packet's end.
            // With a length of 20 and 6 bytes left, 6 are used; the step by the full length then
            // takes pos past the end and stops the loop.
            const int have = std::min(len, n - pos - 2);
            const QString text = InfoUnitText(b + pos + 2, have);
            const char* table = nullptr;
            const char* field = nullptr;
            // Plain text items are only mapped to table and column here. Age and weeks need
            // arithmetic and are handled after the switch, and an unknown tag is stepped over.
            switch (tag) {
                case 1:
                    table = "patient", field = "name";
                    break;
                case 8:
                    table = "patient", field = "outpatient_id";
                    break;
                case 9:
                    table = "patient", field = "inpatient_id";
                    break;
                case 20:
                    table = "patient", field = "phone";
                    break;
                case 7:
                    table = "document", field = "gp";
                    break;
                case 16:
                    table = "document", field = "comment";
                    break;
                case 17:
                    table = "document", field = "hospital_bed_no";
                    break;
                default:
                    break;
            }
            if (field) {
                changed |= UpdateBedDocField(bed, table, field, text);
            } else if (tag == 4 && have >= 1) {
                const int age = b[pos + 2];
                // The unit sends only whole years, so a birthday worked out from them is a guess.
                // It is written only when the stored one gives another age: a birthday of
                // 1990-05-20 stays as it is when the unit says 34 on 2024-06-01.
                if (age != InfoWholeYears(InfoFieldDate(pat, "birthday").date(), today))
                    changed |=
                        UpdateBedDocField(bed, "patient", "birthday", InfoDateText(today.addYears(-age)));
            } else if (tag == 5 && have >= 2) {
                // Weeks in the first byte, days in the second: 10 and 3 mean 73 days before today.
                const int days = b[pos + 2] * 7 + b[pos + 3];
                changed |=
                    UpdateBedDocField(bed, "patient", "last_menses", InfoDateText(today.addDays(-days)));
            }
            pos += 2 + len;
        }
        // Leaves before the save when every item matched what was stored, so nothing is written
        // and no client hears of it.
        if (!changed) return;
        KV_LOG_TRACE(kInfoTag, "enter SaveClientDataSet(bedDoc->m_CdsDocument->Tag, bedDoc->m_CdsDocument)");
        // Both rows are saved under the lock, and each result is kept separately because the last
        // message depends on the patient's alone.
        documentSaved = m_Module->SaveClientDataSet(static_cast<std::uint8_t>(d->Tag()), *d, doc->DataLock());
        patientSaved =
            m_Module->SaveClientDataSet(static_cast<std::uint8_t>(pat->Tag()), *pat, doc->DataLock());
        KV_LOG_TRACE(kInfoTag, "after SaveClientDataSet(bedDoc->m_CdsDocument->Tag, bedDoc->m_CdsDocument)");
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TServerDataModule::ReceiveDocumentInfoFromMachine", "%s", e.what());
        return;
    }
    if (!changed) return;
    if (!documentSaved || !patientSaved)
        KV_LOG_WARN(kInfoTag, "bed %d: the unit's document information was not stored", bed);
    // Reached with the lock released. The clients are sent both tables even when a save failed,
    // since the datasets in memory did change.
    if (m_Requests) {
        m_Requests->DoAfterDocumentSave(bed, 11, false);
        m_Requests->DoAfterDocumentSave(bed, 10, true);
    }
    KV_LOG_TRACE(kInfoTag, "after DoAfterDocumentSave(bedNo, bedDoc->m_CdsPatient->Tag, true)");
    // This last note goes out only when the patient row really reached the database.
    if (!patientSaved || !m_Server) return;
    TMemNodeHandle note = TakeMemNode(m_Pool, 6);
    if (!note) {
        return;
    }
    const std::uint8_t saved[6] = {2, 3, 2, static_cast<std::uint8_t>(bed), 10, 1};
    std::memcpy(note->buffer, saved, 6);
    note->use_size = 6;
    // Byte 3 of the note carries the bed; the handle keeps the node and gives it up when the
    // method ends.
    m_Server->SendPacketToAllClient(note.Get());
}

// Works for any bed with a document, recording or not. The record is complete before the lock is
// released, and the sending happens without it. When either dataset is closed or empty, nothing is
// sent.
void TDocumentInfoExchange::DoSendDoucmentInfoToMachine(int bed) {
    if (bed < 1 || bed > 201 || !m_Beds) return;
    TBedDocument* doc = m_Beds(bed);
    if (!doc) return;
    // Byte 4 is a placeholder for the item count, which is known only after the texts have been
    // fitted in.
    Bytes record{0x81, 0x73, static_cast<std::uint8_t>(bed), 1, 0};
    try {
        {
            KV_AUTOLOCK(doc->DataLock());
            TClientDataSet* pat = doc->CdsPatient();
            TClientDataSet* d = doc->CdsDocument();
            if (!pat || !d || !pat->Active() || !d->Active() || pat->IsEmpty() || d->IsEmpty()) return;
            const QString name = InfoFieldText(pat, "name");
            KV_LOG_TRACE(kInfoTag, "sTmp :%s", name.toUtf8().constData());
            bool room = AddInfoItem(record, 1, name);
            const QDateTime happen = InfoFieldDate(d, "happen_time");
            // Age is taken at the record's start and not today, so a record sent again later shows
            // the same figure. Unknown dates and ages outside 0..99 become 0.
            int age = InfoWholeYears(InfoFieldDate(pat, "birthday").date(), happen.date());
            if (age < 0 || age > 99) age = 0;
            int days = 0;
            const QDateTime menses = InfoFieldDate(pat, "last_menses");
            if (menses.isValid() && happen.isValid())
                days = static_cast<int>(
                    std::trunc(DateTimeFromQDateTime(happen) - DateTimeFromQDateTime(menses)));
            // The weeks must fit one byte: 1791 days are 255 weeks and 6 days, while 1792 would
            // need 256 and become 0. A date after the record's start also counts as 0.
            if (days < 0 || days / 7 > 255) days = 0;
            // Two items in one go: tag 4 with one byte of age, tag 5 with weeks and days. 73 days
            // go out as 10 and 3, the form the receiving method turns back into a date.
            const std::uint8_t fixed[] = {4,
                                          1,
                                          static_cast<std::uint8_t>(age),
                                          5,
                                          2,
                                          static_cast<std::uint8_t>(days / 7),
                                          static_cast<std::uint8_t>(days % 7)};
            if (room) record.insert(record.end(), std::begin(fixed), std::end(fixed));
            // The order is also the order of importance, because the first text that does not fit
            // ends the list: a long comment can push out the phone number but not the patient
            // numbers.
            const std::pair<std::uint8_t, QString> texts[] = {
                {7, InfoFieldText(d, "gp")},
                {8, InfoFieldText(pat, "outpatient_id")},
                {9, InfoFieldText(pat, "inpatient_id")},
                {17, InfoFieldText(d, "hospital_bed_no")},
                {16, InfoFieldText(d, "comment")},
                {20, InfoFieldText(pat, "phone")},
            };
            // Name, age and weeks are the first three items. The name counts even when it is
            // empty, unlike the texts below, which are skipped when blank.
            int items = room ? 3 : 0;
            for (const auto& [tag, text] : texts) {
                if (!room || text.trimmed().isEmpty()) continue;
                room = AddInfoItem(record, tag, text);
                // Counted only once the item is in the record, so the count matches what the unit
                // will find.
                if (room) ++items;
            }
            if (!room) KV_LOG_WARN(kInfoTag, "bed %d: document information cut at the packet's end", bed);
            record[4] = static_cast<std::uint8_t>(items);
            KV_LOG_DEBUG(kInfoTag, "count :%d Size :%d", items,
                         static_cast<int>(record.size()) + kUnitPacketHead);
        }
        SendRecord(doc, record.data(), static_cast<int>(record.size()), NextPacketIndex());
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TServerDataModule::DoSendDoucmentInfoToMachine", "%s", e.what());
    }
}

// Sends the short form with three items, each with its own limit. At most 6 + 18 + 22 + 18 = 64
// bytes come together before the sum, which is why the results of AddInfoItem are not looked at.
void TDocumentInfoExchange::DoSendDoucmentInfoTo615Q(int bed) {
    if (bed < 1 || bed > 201 || !m_Beds) return;
    TBedDocument* doc = m_Beds(bed);
    if (!doc) return;
    Bytes record{0x81, 0x13, static_cast<std::uint8_t>(bed), 0, 0, 3};
    try {
        {
            KV_AUTOLOCK(doc->DataLock());
            TClientDataSet* pat = doc->CdsPatient();
            TClientDataSet* d = doc->CdsDocument();
            if (!pat || !d || !pat->Active() || !d->Active() || pat->IsEmpty() || d->IsEmpty()) return;
            AddInfoItem(record, 0x3B, InfoFieldText(d, "doc_id"), 16);
            AddInfoItem(record, 0x3C, InfoFieldText(pat, "name"), 20);
            AddInfoItem(record, 0x3D, InfoFieldText(d, "hospital_bed_no"), 16);
        }
        std::uint8_t sum = 0;
        // Adds up everything from byte 5 on, keeping the low eight bits. The length in bytes 3 and
        // 4 is outside the sum, so it can be filled in afterwards.
        for (size_t i = 5; i < record.size(); ++i) sum = static_cast<std::uint8_t>(sum + record[i]);
        record.push_back(sum);
        // Taken after the sum is appended and therefore includes it: 64 bytes and the sum give 65,
        // less the 5 leading ones, so 60. The low byte goes first.
        const size_t length = record.size() - 5;
        record[3] = static_cast<std::uint8_t>(length & 0xFF);
        record[4] = static_cast<std::uint8_t>(length >> 8);
        SendRecord(doc, record.data(), static_cast<int>(record.size()), NextPacketIndex());
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TServerDataModule::DoSendDoucmentInfoTo615Q", "%s", e.what());
    }
}

// Sends one event, the first inserted row of the change set; edited and deleted rows are passed
// over. A change set without an inserted row sends nothing.
void TDocumentInfoExchange::SendDocumentEventToMachine(int bed, const TClientDataSet& changeSet) {
    if (bed < 1 || bed > 201 || !m_Beds) return;
    TBedDocument* doc = m_Beds(bed);
    if (!doc) return;
    Bytes record;
    try {
        TClientDataSet rows;
        // Walking the rows moves the dataset's cursor, and the change set is const, so a copy is
        // walked.
        rows.LoadFromBytes(changeSet.SaveToBytes());
        bool found = false;
        for (rows.First(); !rows.Eof(); rows.Next())
            if (rows.UpdateStatus() == TUpdateStatus::usInserted) {
                found = true;
                break;
            }
        if (!found) return;
        // The unit is told how far back the event lies, not its position. With the record at 9000,
        // an event at 8925 goes out as 75, one minute ago.
        const std::int64_t distance =
            static_cast<std::int64_t>(doc->DocWritePos()) - rows.FieldByName("doc_pos")->AsInteger();
        std::u16string name = rows.FieldByName("event_name")->AsString().toStdU16String();
        if (name.size() > static_cast<size_t>(kMaxEventNameUnits)) {
            size_t cut = kMaxEventNameUnits;
            if (QChar::isHighSurrogate(name[cut - 1])) --cut;  // never half a character
            name.resize(cut);
        }
        const auto d = static_cast<std::uint32_t>(distance);
        // The distance is split into four bytes, lowest first, the order in which
        // ReceiveDocumentEventFromMachine puts them together. The last byte counts the name's
        // bytes, two for each UTF-16 unit.
        record = {0x81,
                  0x74,
                  static_cast<std::uint8_t>(bed),
                  static_cast<std::uint8_t>(d & 0xFF),
                  static_cast<std::uint8_t>((d >> 8) & 0xFF),
                  static_cast<std::uint8_t>((d >> 16) & 0xFF),
                  static_cast<std::uint8_t>((d >> 24) & 0xFF),
                  static_cast<std::uint8_t>(name.size() * 2)};
        // Each unit goes out low byte first. Events coming from a unit carry ANSI text instead, so
        // the two directions are not mirror images.
        for (char16_t c : name) {
            record.push_back(static_cast<std::uint8_t>(c & 0xFF));
            record.push_back(static_cast<std::uint8_t>(c >> 8));
        }
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TServerDataModule::SendDocumentEventToMachine", "%s", e.what());
        return;
    }
    // Events go out with packet index 0 and leave the shared counter alone.
    SendRecord(doc, record.data(), static_cast<int>(record.size()), 0);
}

// Turns the unit's distance back into a position of the record, adds an event row there and saves
// it at once. Bytes 3 to 6 hold the distance, byte 7 the name's length, and the name follows; the
// length check makes all of these head bytes present.
void TDocumentInfoExchange::ReceiveDocumentEventFromMachine(const MemNode* m) {
    KV_LOG_TRACE(kInfoTag, "enter TServerDataModule::ReceiveDocumentEventFromMachine");
    if (!m || !m->buffer || m->use_size <= 7 || !m_Module || !m_Beds) return;
    const std::uint8_t* b = m->buffer;
    const int n = m->use_size;
    const int bed = b[2];
    if (bed < 1 || bed > 201) return;
    TBedDocument* doc = m_Beds(bed);
    if (!doc) return;
    // Put together in 64 bits so that a high top byte stays a large positive distance and does not
    // turn negative. Such a distance gives a position below 0 and is refused.
    const std::int64_t distance = static_cast<std::int64_t>(b[3]) | (static_cast<std::int64_t>(b[4]) << 8) |
                                  (static_cast<std::int64_t>(b[5]) << 16) |
                                  (static_cast<std::int64_t>(b[6]) << 24);
    // Cut to what the packet holds. With exactly 8 bytes received the name is empty and the event
    // is still stored.
    const QString name = InfoUnitText(b + 8, std::min<int>(b[7], n - 8));
    try {
        KV_AUTOLOCK(doc->DataLock());
        const QString docId = doc->GetDocId();
        TClientDataSet* ev = doc->CdsDocumentEvent();
        // An id of -1 or a closed dataset means there is no record the event could belong to.
        if (docId == QStringLiteral("-1") || !ev || !ev->Active()) return;
        // Read once under the lock, so the check, the warning and the position all use the same
        // record length.
        const int points = doc->DocWritePos();
        const std::int64_t at = points - distance;
        if (at < 0 || at > points) {
            KV_LOG_WARN(kInfoTag, "bed %d: event %lld points back refused, the record holds %d", bed,
                        static_cast<long long>(distance), points);
            return;
        }
        const int pos = static_cast<int>(at);
        ev->Append();
        ev->FieldByName("doc_id")->SetAsString(docId);
        ev->FieldByName("doc_pos")->SetAsInteger(pos);
        ev->FieldByName("event_type")->SetAsString(QStringLiteral("9"));
        ev->FieldByName("event_sysid")->SetAsString(QStringLiteral("9"));
        ev->FieldByName("fhr_no")->SetAsString(QStringLiteral("0"));
        ev->FieldByName("event_name")->SetAsString(name);
        // Time since the record's start in whole numbers: position 4600 gives 4600 / 4500 = 1
        // hour, 61 % 60 = 1 minute and 25 * 4 / 5 = 20 seconds, written as 1:1:20 without leading
        // zeros.
        ev->FieldByName("local_time")
            ->SetAsString(
                QStringLiteral("%1:%2:%3").arg(pos / 4500).arg((pos / 75) % 60).arg((pos % 75) * 4 / 5));
        // The same position as clock time: points to seconds, then to the day fraction a TDateTime
        // counts in. Position 8925 lies 7140 seconds after the start.
        ev->FieldByName("happen_time")->SetAsDateTime(doc->StartTime() + pos * kSecondsPerPoint / 86400.0);
        ev->Post();
        // Saved while the lock is still held. On failure the row stays in the bed's dataset and
        // only a warning is logged.
        if (!m_Module->SaveClientDataSet(static_cast<std::uint8_t>(ev->Tag()), *ev, doc->DataLock()))
            KV_LOG_WARN(kInfoTag, "bed %d: the unit's event was not stored", bed);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TServerDataModule::ReceiveDocumentEventFromMachine", "%s", e.what());
    }
}
