// The monitoring window's requests for the stored parts of its bed's record
// and its change sets, for the live bed and for its own stopped copy, with
// the waits for their replies. The window goes on while it waits, so the
// bed may be let go meanwhile: the record is checked at every look.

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

void TfrmMonitorForm::RequestDataset(TBedDocument* doc, std::uint8_t table, std::int32_t key) {
    if (!m_SocketClient || !m_Record.Holds(doc)) return;
    SendMessageNode(m_Record.DatasetRequest(doc, table, key),
                    m_Record.IsStopped(doc) ? "stopped dataset request" : "dataset request");
}

bool TfrmMonitorForm::SaveDataset(TBedDocument* doc, int table, TClientDataSet* dataset) {
    // Without a bed nothing goes out, as every command of the window.
    if (!dataset || !doc) return true;
    // The link's answer: a change set that did not go out is no save.
    try {
        TChangeSet changes =
            DatasetChangeSet(GetGlobalMemPool(), doc->BedNo(), static_cast<std::uint8_t>(table), *dataset);
        if (changes.HasChanges) return SendMessageNode(changes.Message, "change set");
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TfrmMonitorForm::SaveBedDataset", "table %d: %s", table, e.what());
        return false;
    }
    return true;
}

void TfrmMonitorForm::AwaitDataset(TBedDocument* doc, TClientDataSet* (TBedDocument::*dataset)() const,
                                   int timeoutMs, std::function<void(bool)> then) {
    auto opened = [this, doc, dataset] {
        if (!m_Record.Holds(doc)) return false;
        TClientDataSet* ds = (doc->*dataset)();
        return ds && ds->Active();
    };
    // The window letting the record go ends the wait as well, unopened.
    AwaitServer(
        {}, timeoutMs, kDatasetCheckMs, [this, doc, opened] { return !m_Record.Holds(doc) || opened(); },
        [opened, then = std::move(then)](bool) { then(opened()); });
}

void TfrmMonitorForm::ReloadDocumentDatasets() {
    TryReloadDocumentDatasets([](bool) {});
}

void TfrmMonitorForm::TryReloadDocumentDatasets(std::function<void(bool)> then) {
    TBedDocument* doc = m_Record.Live();
    if (!doc || !doc->CdsPatient() || !doc->CdsDocument()) {
        then(false);
        return;
    }
    doc->CdsPatient()->Close();
    doc->CdsDocument()->Close();
    RequestDataset(doc, kTablePatient, 0);
    RequestDataset(doc, kTableDocument, 0);
    // First the patient (3.02 s), then the document (6.02 s more).
    AwaitDataset(doc, &TBedDocument::CdsPatient, kPatientReloadWaitMs,
                 [this, doc, then = std::move(then)](bool patient) mutable {
                     if (!patient) {
                         then(false);
                         return;
                     }
                     AwaitDataset(doc, &TBedDocument::CdsDocument, kDocumentReloadWaitMs, std::move(then));
                 });
}

void TfrmMonitorForm::WithDocumentDatasets(TBedDocument* doc, std::function<void()> then) {
    auto still = [this, doc, then = std::move(then)](bool) {
        if (m_Record.Holds(doc)) then();
    };
    if (doc->CdsPatient() && doc->CdsPatient()->Active())
        still(true);
    else
        TryReloadDocumentDatasets(std::move(still));
}

void TfrmMonitorForm::ReloadBaseAnalysis() {
    if (!m_Record.Live()) return;
    if (TClientDataSet* ds = m_Record.Live()->CdsDocumentBaseAnalyse()) ds->Close();
    RequestDataset(m_Record.Live(), kTableBaseAnalyse, 0);
}

bool TfrmMonitorForm::SaveBaseAnalysis() {
    TBedDocument* doc = m_Record.Live();
    if (!doc) return false;
    doc->SetSaveSucceeded(false);
    if (!SaveDataset(doc, kTableBaseAnalyse, doc->CdsDocumentBaseAnalyse())) return false;
    // A failed save lets the wait (4 s) run out without a reload.
    auto saved = [this, doc] { return m_Record.Live() == doc && doc->SaveSucceeded(); };
    AwaitServer(
        {}, kBaseAnalysisSaveWaitMs, kDatasetCheckMs, [this, doc, saved] { return m_Record.Live() != doc || saved(); },
        [this, saved](bool) {
            if (saved()) ReloadBaseAnalysis();
        });
    return true;
}

void TfrmMonitorForm::ReceiveDatasetReply(const MemNode* message) {
    if (!m_Record.Stopped()) return;
    TStoppedRecordReplies replies(
        {[this](std::uint8_t table, std::int32_t key) { RequestDataset(m_Record.Stopped(), table, key); },
         [this] { ShowError(Text("SaveFailure", "保存失败")); }});
    replies.Receive(message, m_Record.Stopped(), ClientDataSetTemp.get());
}
