// The monitoring window's requests for the stored parts of its bed's record
// and its change sets, for the live bed and for its own stopped copy, with
// the waits for their replies. Every wait pumps the message queue, so the
// bed may be let go inside it: the live document is checked in every pass.
#include <QPointer>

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
    (void)SendMessageNode(node, "dataset request");  // a request not sent is logged by the link
}

void TfrmMonitorForm::RequestStoppedDataset(std::uint8_t table, std::int32_t key) {
    if (!m_SocketClient || !m_StoppedDocument) return;
    const auto slot = static_cast<std::uint8_t>(m_StoppedDocument->WindowSlot());
    // A request not sent is logged by the link.
    (void)SendMessageNode(StoppedDatasetRequest(GetGlobalMemPool(), slot, table, key),
                          "stopped dataset request");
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

bool TfrmMonitorForm::WaitLiveDataset(TBedDocument* doc, TClientDataSet* (TBedDocument::*dataset)() const,
                                      int passes, int sleepMs) {
    QPointer<TfrmMonitorForm> self(this);
    auto opened = [&] {
        if (!self || m_BedDocument != doc) return false;
        TClientDataSet* ds = (doc->*dataset)();
        return ds && ds->Active();
    };
    WaitPumping([&] { return !self || m_BedDocument != doc || opened(); }, passes, sleepMs);
    return opened();
}

bool TfrmMonitorForm::WaitStoppedDataset(TClientDataSet* (TBedDocument::*dataset)() const, int passes,
                                         int sleepMs) {
    QPointer<TfrmMonitorForm> self(this);
    TBedDocument* copy = m_StoppedDocument.get();
    auto opened = [&] {
        if (!self || m_StoppedDocument.get() != copy || !copy) return false;
        TClientDataSet* ds = (copy->*dataset)();
        return ds && ds->Active();
    };
    WaitPumping([&] { return !self || m_StoppedDocument.get() != copy || opened(); }, passes, sleepMs);
    return opened();
}

void TfrmMonitorForm::ReloadDocumentDatasets() {
    (void)TryReloadDocumentDatasets();
}

bool TfrmMonitorForm::TryReloadDocumentDatasets() {
    TBedDocument* doc = m_BedDocument;
    if (!doc || !doc->CdsPatient() || !doc->CdsDocument()) return false;
    doc->CdsPatient()->Close();
    doc->CdsDocument()->Close();
    RequestBedDataset(kTablePatient, 0);
    RequestBedDataset(kTableDocument, 0);
    if (!WaitLiveDataset(doc, &TBedDocument::CdsPatient, 302, 10)) return false;
    return WaitLiveDataset(doc, &TBedDocument::CdsDocument, 602, 10);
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
    QPointer<TfrmMonitorForm> self(this);
    // A failed save lets the wait run out without a reload.
    const bool saved =
        WaitPumping([&] { return !self || m_BedDocument != doc || doc->SaveSucceeded(); }, 400, 10);
    if (saved && self && m_BedDocument == doc && doc->SaveSucceeded()) ReloadBaseAnalysis();
    return true;
}

void TfrmMonitorForm::ReceiveDatasetReply(const MemNode* message) {
    if (!m_StoppedDocument) return;
    TStoppedRecordReplies replies(
        {[this](std::uint8_t table, std::int32_t key) { RequestStoppedDataset(table, key); },
         [this] { ShowError(Text("SaveFailure", "保存失败")); }});
    replies.Receive(message, m_StoppedDocument.get(), ClientDataSetTemp.get());
}
