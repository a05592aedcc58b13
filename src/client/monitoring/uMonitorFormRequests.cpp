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

bool TfrmMonitorForm::WaitDataset(TBedDocument* doc, TClientDataSet* (TBedDocument::*dataset)() const,
                                  int passes, int sleepMs) {
    QPointer<TfrmMonitorForm> self(this);
    auto held = [&] { return self && m_Record.Holds(doc); };
    auto opened = [&] {
        if (!held()) return false;
        TClientDataSet* ds = (doc->*dataset)();
        return ds && ds->Active();
    };
    WaitPumping([&] { return !held() || opened(); }, passes, sleepMs);
    return opened();
}

void TfrmMonitorForm::ReloadDocumentDatasets() {
    (void)TryReloadDocumentDatasets();
}

bool TfrmMonitorForm::TryReloadDocumentDatasets() {
    TBedDocument* doc = m_Record.Live();
    if (!doc || !doc->CdsPatient() || !doc->CdsDocument()) return false;
    doc->CdsPatient()->Close();
    doc->CdsDocument()->Close();
    RequestDataset(m_Record.Live(), kTablePatient, 0);
    RequestDataset(m_Record.Live(), kTableDocument, 0);
    if (!WaitDataset(doc, &TBedDocument::CdsPatient, 302, 10)) return false;
    return WaitDataset(doc, &TBedDocument::CdsDocument, 602, 10);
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
    if (!SaveDataset(m_Record.Live(), kTableBaseAnalyse, doc->CdsDocumentBaseAnalyse())) return false;
    QPointer<TfrmMonitorForm> self(this);
    // A failed save lets the wait run out without a reload.
    const bool saved =
        WaitPumping([&] { return !self || m_Record.Live() != doc || doc->SaveSucceeded(); }, 400, 10);
    if (saved && self && m_Record.Live() == doc && doc->SaveSucceeded()) ReloadBaseAnalysis();
    return true;
}

void TfrmMonitorForm::ReceiveDatasetReply(const MemNode* message) {
    if (!m_Record.Stopped()) return;
    TStoppedRecordReplies replies(
        {[this](std::uint8_t table, std::int32_t key) { RequestDataset(m_Record.Stopped(), table, key); },
         [this] { ShowError(Text("SaveFailure", "保存失败")); }});
    replies.Receive(message, m_Record.Stopped(), ClientDataSetTemp.get());
}
