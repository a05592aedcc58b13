/*
 * Applies the server's answers to a stopped copy of a record. Receive picks the path from the
 * sub-command byte: a dataset reply is decompressed into the dataset that DataSetOf names, and a
 * save result is passed to ReceiveStoppedSaveResult. A reply for the id-creation table goes one
 * step further and carries the new patient id into the copy. When the last save answer is in, the
 * patient and document datasets are asked for again through the hooks, which brings back replies
 * for the loading path.
 */
#include "uStoppedRecordReplies.h"

#include <exception>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uCommon.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uMonitorMessages.h"

namespace {

constexpr const char* kStoppedRepliesTag = "TfrmMonitorForm::ReceiveDatasetReply";

QString StoppedReplyText(TClientDataSet* ds, const char* field) {
    if (!ds || !ds->Active() || ds->IsEmpty()) return {};
    TField* f = ds->FindField(QString::fromLatin1(field));
    return f ? f->AsString() : QString();
}

}  // namespace

TClientDataSet* TStoppedRecordReplies::DataSetOf(TBedDocument& copy, TClientDataSet* temp, int table) {
    using namespace MonitorMessages;
    switch (table) {
        case kTablePatient:
            return copy.CdsPatient();
        case kTableDocument:
            return copy.CdsDocument();
        case kTableIdCreate:
            return temp;
        case kTableDocumentWarn:
            return copy.CdsDocumentWarn();
        case kTableBpList:
            return copy.CdsDocumentBPList();
        case kTableDocumentEvent:
            return copy.CdsDocumentEvent();
        case kTableAnalyseEvent:
            return copy.CdsDocumentAnalyseEvent();
        case kTableBaseAnalyse:
            return copy.CdsDocumentBaseAnalyse();
        case kTableDispatch:
            return copy.CdsDispatch();
        default:
            return nullptr;
    }
}

void TStoppedRecordReplies::Receive(const MemNode* message, TBedDocument* copy, TClientDataSet* temp) {
    // Byte 2 is read next, so three bytes are the least that can be dispatched. The handlers check
    // their own, longer minimum.
    if (!message || message->use_size < 3) return;
    switch (message->buffer[2]) {
        case 1:
            LoadStoppedDataset(message, copy, temp);
            break;
        case 2:
            ReceiveStoppedSaveResult(message, copy);
            break;
        default:
            break;
    }
}

void TStoppedRecordReplies::LoadStoppedDataset(const MemNode* message, TBedDocument* copy,
                                               TClientDataSet* temp) {
    // The table byte sits at index 4 and the compressed dataset starts at index 5.
    if (!copy || !message || message->use_size < 5) return;
    const int table = message->buffer[4];
    TClientDataSet* ds = DataSetOf(*copy, temp, table);
    if (!ds) return;
    try {
        TMemoryStream stream;
        stream.Write(message->buffer + 5, message->use_size - 5);
        // Writing leaves the position at the end, so it goes back to the start before the stream
        // is read.
        stream.SetPosition(0);
        DecompressStream(&stream);
        ds->LoadFromStream(stream);
    } catch (const std::exception& e) {
        // The dataset stays as it was.
        KV_LOG_WARN(kStoppedRepliesTag, "table %d of bed %d not loaded: %s", table, copy->BedNo(), e.what());
        return;
    }
    if (table != MonitorMessages::kTableIdCreate) return;
    // The id-creation row names the table its new id is for, and an id for any table but patient
    // is ignored here.
    if (StoppedReplyText(ds, "table_name") != QStringLiteral("patient")) return;
    const QString maxId = StoppedReplyText(ds, "max_id");
    if (maxId.isEmpty()) return;
    TClientDataSet* patient = copy->CdsPatient();
    try {
        if (patient && patient->Active() && !patient->IsEmpty()) {
            if (TField* f = patient->FindField(QStringLiteral("p_id"))) {
                patient->Edit();
                f->SetAsString(maxId);
                patient->Post();
            }
        }
    } catch (const std::exception& e) {
        // An exception between Edit and Post would leave the row in edit state. Cancel drops the
        // half-made change.
        if (patient) patient->Cancel();
        KV_LOG_WARN(kStoppedRepliesTag, "new patient id of bed %d not set: %s", copy->BedNo(), e.what());
    }
    // This stands outside the try block, so the copy takes the new id even when it has no patient
    // row or the row could not be changed.
    copy->SetPId(maxId);
}

void TStoppedRecordReplies::ReceiveStoppedSaveResult(const MemNode* message, TBedDocument* copy) {
    if (!copy || !message || message->use_size < 6) return;
    if (message->buffer[5] != 1) {
        KV_LOG_WARN(kStoppedRepliesTag, "save of table %d of bed %d failed", message->buffer[4],
                    copy->BedNo());
        if (m_Hooks.SaveFailed) m_Hooks.SaveFailed();
        return;
    }
    // While CountSaveAnswer still returns a positive number the reload waits, so one round of
    // saves leads to one reload instead of one for each table.
    if (copy->CountSaveAnswer() > 0) return;
    const QString pid = StoppedReplyText(copy->CdsPatient(), "p_id");
    if (!pid.isEmpty() && pid != copy->GetPId()) copy->SetPId(pid);
    if (!m_Hooks.RequestDataset) return;
    // toInt gives 0 for an empty or non-numeric id, so the key sent is then 0.
    m_Hooks.RequestDataset(MonitorMessages::kTablePatient, copy->GetPId().toInt());
    m_Hooks.RequestDataset(MonitorMessages::kTableDocument, copy->GetDocId().toInt());
}
