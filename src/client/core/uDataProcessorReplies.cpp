// Replies to bed requests ([2,3,...]): datasets, saves, new ids, history
// blocks and the echoes of bed commands; the dataset replies of a window's
// stopped copy ([2,9]) and the three-category assessment record ([2,22]).
#include "uBedDocument.h"
#include "uBedDocumentOwner.h"
#include "uBedViewState.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientProtocol.h"
#include "uCommon.h"
#include "uDataProcessorUser.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMemoryStream.h"

// The bed is checked once for all replies, but it may still have no document, so the cases test
// doc themselves. What a document reports while taking in a reply is shown right afterwards by
// ShowBedNotices.
void TDataProcessorUser::ProcessBedReply(const MemNode* message) {
    static const char* const where = "TDataProcessorUser::ProcessBedReply";
    if (!CheckLength(message, 4, where)) return;
    const unsigned char* m = message->buffer;
    const int sub = m[2];
    const int bed = m[3];
    if (!CheckBed(bed, where)) return;
    TBedDocument* doc = BedDocument(bed);
    switch (sub) {
        case ProtocolByte(TDocumentSub::Get):
            // The document is tested first, so a reply for a bed without one is left quietly and
            // not counted as refused.
            if (!doc || !CheckLength(message, 5, where)) return;
            if (!doc->ReceiveDatasetReply(message))
                KV_LOG_WARN(where, "bed %d: a dataset reply was not taken in", bed);
            ShowBedNotices(doc);
            // The tile gets the message after the document, so it can already read the new data
            // there.
            if (IBedTile* tile = Tile(bed)) tile->ReceiveServerData(message);
            break;
        case ProtocolByte(TDocumentSub::Save):
        case ProtocolByte(TDocumentSub::NewId):
            if (!doc) return;
            if (!doc->ReceiveDatasetReply(message))
                KV_LOG_WARN(where, "bed %d: a save reply was not taken in", bed);
            ShowBedNotices(doc);
            break;
        case ProtocolByte(TDocumentSub::Refresh):
            if (!doc) return;
            if (!doc->ReceiveHistoryBlock(message))
                KV_LOG_WARN(where, "bed %d: a history block was not taken in", bed);
            // Second-screen windows keep their place; main-screen ones go to the newest point even
            // if the block was not taken in.
            for (IMonitorWindow* w : MainScreenWindows(bed)) w->ShowNewestPoint(true);
            break;
        case ProtocolByte(TDocumentSub::BedCommand):
            if (doc && CheckLength(message, 5, where)) ProcessBedCommandEcho(message, doc, bed);
            break;
        default:
            break;
    }
}

void TDataProcessorUser::ShowBedNotices(TBedDocument* doc) {
    for (const TBedDocument::TNotice& notice : doc->TakeNotices())
        m_Owner->ShowNotice(notice.Caption, notice.Text, notice.Topmost);
}

// The caller has checked for five bytes and a document. Commands that read further bytes test the
// size again themselves.
void TDataProcessorUser::ProcessBedCommandEcho(const MemNode* message, TBedDocument* doc, int bed) {
    const unsigned char* m = message->buffer;
    TClientConfig* config = m_Owner->OwnerConfig();
    IBedTile* tile = Tile(bed);
    switch (m[4]) {
        case ProtocolByte(TBedCommand::Stop): {
            (void)doc->StopRecord();  // the echo of a stop: a bed that records no more stays so
            // The record is stopped before the windows hear of it. UnbindBed may take a window
            // away from the bed, which does not disturb the loop, as BedWindows returned a
            // finished list.
            for (IMonitorWindow* w : BedWindows(bed)) {
                if (w->IsSecondScreen())
                    w->UnbindBed();
                else
                    w->ShowMonitorStopped();
            }
            if (tile) tile->RefreshState();
            // A zero in byte 5 marks the stop that is announced as the end of the monitoring time.
            // An echo of just five bytes stops the record without speech.
            if (message->use_size > 5 && m[5] == 0) {
                if (tile) tile->ResetWarnColor();
                if (config && config->WarnActive) AutoStopSpeak(bed);
            }
            // Comes last, because the listeners may remove the tile that is used above.
            if (!doc->OnLine()) RemoveBedTile(bed);
            break;
        }
        case ProtocolByte(TBedCommand::Start):
            (void)doc->StartRecord();  // with no confirm to ask, it fails only when it records already
            // The count is set before the windows start on the document, so they find the
            // configured value.
            if (config) doc->SetFhrCount(config->GetBedFhrCount(bed));
            for (int table : {11, 10, 17, 14, 15}) RequestBedDataset(bed, table);
            if (tile) tile->RefreshPatient();
            for (IMonitorWindow* w : BedWindows(bed)) w->MonitorBed(doc);
            if (tile) tile->ResetWarnColor();
            m_Owner->HideDocInfoOfBed(bed);
            break;
        case ProtocolByte(TBedCommand::MachineData):
            // Shorter echoes are normal here, so the size is tested without CheckLength and
            // nothing is counted as refused.
            if (message->use_size > 11 && m[11] == 1)
                for (IMonitorWindow* w : MainScreenWindows(bed)) w->AddTocoZeroEvent();
            break;
        case ProtocolByte(TBedCommand::SendAutoStop):
            if (CheckLength(message, 9, "TDataProcessorUser::ProcessBedReply"))
                doc->ReceiveAutoStopTime(message);
            break;
        case ProtocolByte(TBedCommand::AnalgesiaEnd):
            // The flag changes before the windows are told, so a window that looks at it sees the
            // new state; the start below keeps the same order.
            ViewState(doc).SetAnalgesiaOutput(false);
            for (IMonitorWindow* w : BedWindows(bed)) w->BedCommandIgnored();
            break;
        case ProtocolByte(TBedCommand::AnalgesiaStart):
            ViewState(doc).SetAnalgesiaOutput(true);
            for (IMonitorWindow* w : BedWindows(bed)) w->StartAnalgesiaLoopTimers();
            break;
        case ProtocolByte(TBedCommand::FreeBedList):
            // The class name is the key by which the router finds the forms, so its spelling has
            // to stay as it is.
            ToEveryForm("TfrmChangeBedFrom", message);
            break;
        default:
            break;
    }
}

// Puts the bed number in place of %s, so a translated text has to keep that mark or the bed is not
// named. The replacement is done by QString and not by a format call, so other percent signs in a
// translation do no harm.
void TDataProcessorUser::AutoStopSpeak(int bed) {
    // The main window's language table, through the documents' owner.
    const std::string fallback = "第%s床监护时间到";
    IBedDocumentOwner* texts = m_Owner->OwnerDocumentOwner();
    QString text = QString::fromStdString(
        texts ? texts->GetText("TDataProcessorUser", "AutoStopSpeakStr", fallback) : fallback);
    text.replace(QStringLiteral("%s"), QString::number(bed));
    KV_LOG_TRACE("TDataProcessorUser::AutoStopSpeak", "TDataProcessorUser::AutoStopSpeak %s",
                 text.toUtf8().constData());
    if (ISpeechQueue* speech = m_Owner->OwnerSpeech())
        speech->AddText(text);
    else
        KV_LOG_INFO("TDataProcessorUser::AutoStopSpeak", "no speech queue: %s", text.toUtf8().constData());
}

// Byte 3 is a window number here, not a bed, so CheckBed does not apply; the upper limit protects
// the table index.
void TDataProcessorUser::ToStoppedWindow(const MemNode* message) {
    if (!CheckLength(message, 4, "TDataProcessorUser::ProcessServerReply")) return;
    const int no = message->buffer[3];
    if (no > 201) {
        Refused("TDataProcessorUser::ProcessServerReply", "window number", no);
        return;
    }
    IMonitorWindow* w = m_MonitorForms[no];
    // Without a stopped copy the window has no use for this reply, for instance when it was closed
    // or bound anew before the answer came.
    if (!w || !w->StoppedDocument()) return;
    // Caught here and not left to ProcessServerReply, so that the log names the window.
    try {
        w->ReceiveDatasetReply(message);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TDataProcessorUser::ProcessServerReply", "window %d: %s", no, e.what());
    }
}

// The bed is byte 4 and the dataset follows as a compressed stream from byte 5. Messages that are
// too short or name no bed with a document are dropped without a log line.
void TDataProcessorUser::ProcessThreeAnalyseRecord(const MemNode* message) {
    if (message->use_size < 5) return;
    const int bed = message->buffer[4];
    if (bed < 1 || bed > 201) return;
    TBedDocument* doc = BedDocument(bed);
    if (!doc) return;
    TMemoryStream stream;
    if (message->use_size > 5) stream.Write(message->buffer + 5, message->use_size - 5);
    // Writing leaves the position at the end, so it goes back to the start before the unpacking.
    stream.SetPosition(0);
    DecompressStream(&stream);
    // Taken after the unpacking, so other users of the datasets wait just for the loading.
    KV_AUTOLOCK(doc->DataLock());
    if (doc->CdsThreeAnalyseRecord()) doc->CdsThreeAnalyseRecord()->LoadFromStream(stream);
}
