// The monitoring window's requests for the stored parts of its bed's record
// and its change sets, for the live bed and for its own stopped copy, with
// the waits for their replies. The window goes on while it waits, so the
// bed may be let go meanwhile: the live document is checked at every look.

#include "uBedDocument.h"
#include "uCommon.h"
#include "uClientDataSet.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMonitorForm.h"
#include "uMonitorMessages.h"
#include "uSocketClient.h"
#include "uStoppedRecordReplies.h"

using namespace MonitorMessages;

void TfrmMonitorForm::RequestBedDataset(std::uint8_t table, std::int32_t key) {
    if (!m_BedDocument || !m_SocketClient) return;
    TMemNodeHandle node(m_BedDocument->MemPool(), m_BedDocument->MakeDocumentRequest(table, key));
    SendMessageNode(node, "dataset request");
}

void TfrmMonitorForm::RequestStoppedDataset(std::uint8_t table, std::int32_t key) {
    if (!m_SocketClient || !m_StoppedDocument) return;
    const auto slot = static_cast<std::uint8_t>(m_StoppedDocument->WindowSlot());
    SendMessageNode(StoppedDatasetRequest(GetGlobalMemPool(), slot, table, key), "stopped dataset request");
}

bool TfrmMonitorForm::SaveDatasetOf(TBedDocument* doc, std::uint8_t table, TClientDataSet* dataset) {
    // Without a bed nothing goes out, as every command of the window.
    if (!dataset || !doc) return true;
    // The link's answer: a change set that did not go out is no save.
    try {
        TChangeSet changes = DatasetChangeSet(GetGlobalMemPool(), doc->BedNo(), table, *dataset);
        if (changes.HasChanges) return SendMessageNode(changes.Message, "change set");
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TfrmMonitorForm::SaveBedDataset", "table %d: %s", table, e.what());
        return false;
    }
    return true;
}

bool TfrmMonitorForm::SaveBedDataset(int table, TClientDataSet* dataset) {
    return SaveDatasetOf(m_BedDocument, static_cast<std::uint8_t>(table), dataset);
}

bool TfrmMonitorForm::SaveStoppedDataset(int table, TClientDataSet* dataset) {
    return SaveDatasetOf(m_StoppedDocument.get(), static_cast<std::uint8_t>(table), dataset);
}

void TfrmMonitorForm::AwaitLiveDataset(TBedDocument* doc, TClientDataSet* (TBedDocument::*dataset)() const,
                                       int timeoutMs, int checkEveryMs, std::function<void(bool)> then) {
    auto opened = [this, doc, dataset] {
        if (m_BedDocument != doc || !doc) return false;
        TClientDataSet* ds = (doc->*dataset)();
        return ds && ds->Active();
    };
    // The bed let go of the window ends the wait as well, unanswered.
    AwaitServer(
        {}, timeoutMs, checkEveryMs, [this, doc, opened] { return m_BedDocument != doc || opened(); },
        [opened, then = std::move(then)](bool) { then(opened()); });
}

void TfrmMonitorForm::AwaitStoppedDataset(TClientDataSet* (TBedDocument::*dataset)() const, int timeoutMs,
                                          int checkEveryMs, std::function<void(bool)> then) {
    TBedDocument* copy = m_StoppedDocument.get();
    auto opened = [this, copy, dataset] {
        if (m_StoppedDocument.get() != copy || !copy) return false;
        TClientDataSet* ds = (copy->*dataset)();
        return ds && ds->Active();
    };
    AwaitServer(
        {}, timeoutMs, checkEveryMs, [this, copy, opened] { return m_StoppedDocument.get() != copy || opened(); },
        [opened, then = std::move(then)](bool) { then(opened()); });
}

void TfrmMonitorForm::ReloadDocumentDatasets() {
    TryReloadDocumentDatasets([](bool) {});
}

void TfrmMonitorForm::TryReloadDocumentDatasets(std::function<void(bool)> then) {
    TBedDocument* doc = m_BedDocument;
    if (!doc || !doc->CdsPatient() || !doc->CdsDocument()) {
        then(false);
        return;
    }
    doc->CdsPatient()->Close();
    doc->CdsDocument()->Close();
    RequestBedDataset(kTablePatient, 0);
    RequestBedDataset(kTableDocument, 0);
    // First the patient (3.02 s), then the document (6.02 s more).
    AwaitLiveDataset(doc, &TBedDocument::CdsPatient, kPatientReloadWaitMs, kDatasetCheckMs,
                     [this, doc, then = std::move(then)](bool patient) mutable {
                         if (!patient) {
                             then(false);
                             return;
                         }
                         AwaitLiveDataset(doc, &TBedDocument::CdsDocument, kDocumentReloadWaitMs,
                                          kDatasetCheckMs, std::move(then));
                     });
}

void TfrmMonitorForm::WithDocumentDatasets(TBedDocument* doc, std::function<void()> then) {
    auto still = [this, doc, then = std::move(then)](bool) {
        if (m_BedDocument == doc) then();
    };
    if (doc->CdsPatient() && doc->CdsPatient()->Active())
        still(true);
    else
        TryReloadDocumentDatasets(std::move(still));
}

void TfrmMonitorForm::ReloadBaseAnalysis() {
    if (!m_BedDocument) return;
    if (TClientDataSet* ds = m_BedDocument->CdsDocumentBaseAnalyse()) ds->Close();
    RequestBedDataset(kTableBaseAnalyse, 0);
}

bool TfrmMonitorForm::SaveBaseAnalysis() {
    TBedDocument* doc = m_BedDocument;
    if (!doc) return false;
    doc->SetSaveSucceeded(false);
    if (!SaveBedDataset(kTableBaseAnalyse, doc->CdsDocumentBaseAnalyse())) return false;
    // A failed save lets the wait (4 s) run out without a reload.
    auto saved = [this, doc] { return m_BedDocument == doc && doc->SaveSucceeded(); };
    AwaitServer(
        {}, kBaseAnalysisSaveWaitMs, kDatasetCheckMs, [this, doc, saved] { return m_BedDocument != doc || saved(); },
        [this, saved](bool) {
            if (saved()) ReloadBaseAnalysis();
        });
    return true;
}

void TfrmMonitorForm::ReceiveDatasetReply(const MemNode* message) {
    if (!m_StoppedDocument) return;
    TStoppedRecordReplies replies(
        {[this](std::uint8_t table, std::int32_t key) { RequestStoppedDataset(table, key); },
         [this] { ShowError(Text("SaveFailure", "保存失败")); }});
    replies.Receive(message, m_StoppedDocument.get(), ClientDataSetTemp.get());
}
