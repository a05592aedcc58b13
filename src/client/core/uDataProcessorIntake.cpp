// Live data from the beds (class 1): real-time points, on line / off line,
// alarms, unit replies, analgesia values, history blocks, record positions
// and report requests. Every bed byte is checked before it indexes a table,
// every handler checks that the message holds what it reads.
#include "uBedDocument.h"
#include "uBedDocumentOwner.h"
#include "uBedViewState.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientProtocol.h"
#include "uDataProcessorUser.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMessageNumbers.h"
#include "uSysUser.h"

namespace {

// Puts four message bytes together lowest first, so the result depends neither on the machine's
// byte order nor on alignment: 2C 01 00 00 gives 300. Each byte is widened before its shift,
// because a high byte shifted by 24 could overflow an int. The caller must have checked the
// length.
std::uint32_t IntakeU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

// Null means either a number outside the table or a bed that has no document yet, so callers test
// the result even after CheckBed. The table keeps ownership; the pointer is borrowed.
TBedDocument* TDataProcessorUser::BedDocument(int bed) const {
    return bed >= 1 && bed < kBedTableSize ? m_BedDocuments[bed].get() : nullptr;
}

// A second window with the same number takes the slot over from the first. Slot 0 can be
// registered, though WindowExists counts from 1.
void TDataProcessorUser::RegisterMonitorWindow(IMonitorWindow* window) {
    if (!window) return;
    const int no = window->MonitorNo();
    if (no >= 0 && no < kBedTableSize) m_MonitorForms[no] = window;
}

// Goes through the whole table by address and calls nothing on the window, so it also works while
// the window is being destroyed. A successor that took over the slot stays registered.
void TDataProcessorUser::UnregisterMonitorWindow(IMonitorWindow* window) {
    for (IMonitorWindow*& each : m_MonitorForms)
        if (each == window) each = nullptr;
}

// A null tile clears the slot, which is why users of Tile() test what they get.
void TDataProcessorUser::RegisterBedTile(int bed, IBedTile* tile) {
    if (bed >= 1 && bed < kBedTableSize) m_BedPanels[bed] = tile;
}

IChangeBedWindow* TDataProcessorUser::ChangeBedWindow(int bed) const {
    return bed >= 1 && bed < kBedTableSize ? m_ChangeBedForms[bed] : nullptr;
}

void TDataProcessorUser::SetChangeBedWindow(int bed, IChangeBedWindow* window) {
    if (bed >= 1 && bed < kBedTableSize) m_ChangeBedForms[bed] = window;
}

void TDataProcessorUser::ForgetChangeBedWindow(IChangeBedWindow* window) {
    for (IChangeBedWindow*& each : m_ChangeBedForms)
        if (each == window) each = nullptr;
}

IBedTile* TDataProcessorUser::Tile(int bed) const {
    return bed >= 1 && bed < kBedTableSize ? m_BedPanels[bed] : nullptr;
}

bool TDataProcessorUser::WindowExists(int no) const {
    return no >= 1 && no < kBedTableSize && m_MonitorForms[no];
}

// Asks each window for its document at the moment of the call, so a window that has changed beds
// is found under its new one. The result is a separate list in slot order; a caller may unbind
// windows while walking it.
std::vector<IMonitorWindow*> TDataProcessorUser::BedWindows(int bed) const {
    std::vector<IMonitorWindow*> out;
    for (IMonitorWindow* w : m_MonitorForms) {
        TBedDocument* doc = w ? w->Document() : nullptr;
        if (doc && doc->BedNo() == bed) out.push_back(w);
    }
    return out;
}

std::vector<IMonitorWindow*> TDataProcessorUser::MainScreenWindows(int bed) const {
    std::vector<IMonitorWindow*> out;
    for (IMonitorWindow* w : BedWindows(bed))
        if (!w->IsSecondScreen()) out.push_back(w);
    return out;
}

// The lowest slot wins, since both lists keep the order of m_MonitorForms.
IMonitorWindow* TDataProcessorUser::FirstMainScreenWindow(int bed) const {
    const auto windows = MainScreenWindows(bed);
    return windows.empty() ? nullptr : windows.front();
}

// The counter is shared by all callers, whatever their reason. It goes up before the text is
// written, so refusals 1, 101 and 201 are logged with exactly those numbers and the ones between
// are just counted.
void TDataProcessorUser::Refused(const char* where, const char* what, int value) {
    // A flood of bad messages must not flood the log.
    if (m_RefusedCount++ % 100 == 0)
        KV_LOG_WARN(where, "message dropped: %s %d (%d dropped so far)", what, value, m_RefusedCount);
}

// The needed size covers the whole message, class and sub bytes included: a handler that reads
// buffer[4] has to ask for 5. Refused has already been told on failure, so callers simply return.
bool TDataProcessorUser::CheckLength(const MemNode* message, int need, const char* where) {
    if (message->use_size >= need) return true;
    Refused(where, "message too short, bytes", message->use_size);
    return false;
}

// The range comes before the permission, because the cast to one byte would turn 257 into 1.
// Without a configuration or a user the permission cannot be decided, and the bed is refused.
// MakeBedDocument indexes its table without a test of its own and relies on this one.
bool TDataProcessorUser::CheckBed(int bed, const char* where) {
    if (bed < 1 || bed > 201) {
        Refused(where, "bed number", bed);
        return false;
    }
    TClientConfig* config = m_Owner->OwnerConfig();
    TSysUser* user = m_Owner->OwnerUser();
    if (!config || !user || !config->IsBedAllowed(static_cast<std::uint8_t>(bed), user->GetRoleId())) {
        Refused(where, "bed not allowed", bed);
        return false;
    }
    return true;
}

// The document builds the request, so nothing is sent for a bed without one; a new bed needs
// MakeBedDocument first.
void TDataProcessorUser::RequestBedDataset(int bed, int tableId) {
    TBedDocument* doc = BedDocument(bed);
    if (!doc) return;
    MemNode* node = doc->MakeDocumentRequest(static_cast<std::uint8_t>(tableId), 0);
    if (!node) return;
    // The handle takes the node before the link is looked up, so the node is released even when
    // there is no link to send it on.
    TMemNodeHandle request(doc->MemPool(), node);
    if (TSocketClient* link = m_Owner->OwnerSocketClient()) (void)link->Send(node);  // logged by the link
}

// The bed must have passed CheckBed and have no document yet, because an existing one in the slot
// would be destroyed. Without a configuration the document starts with no alarm dictionary and no
// bed name; TakeLateDictionary can supply the dictionary later.
TBedDocument* TDataProcessorUser::MakeBedDocument(int bed) {
    TClientConfig* config = m_Owner->OwnerConfig();
    auto doc = std::make_unique<TBedDocument>(
        m_Owner->OwnerDocumentOwner(), config ? config->WarnTable() : nullptr, m_Owner->OwnerMemPool());
    doc->SetBedNo(static_cast<std::uint8_t>(bed));
    if (config) ViewState(*doc).SetBedName(config->GetBedName(bed));
    m_BedDocuments[bed] = std::move(doc);
    // The local pointer is empty after the move, so the result is read from the table.
    return m_BedDocuments[bed].get();
}

// Has to run after the configuration has taken in the same message, because the documents get
// their dictionary from WarnTable() and not from the message itself.
void TDataProcessorUser::TakeLateDictionary(const MemNode* message) {
    // Table 21 is the alarm dictionary; documents made before it take it now.
    if (message->use_size < 4 || message->buffer[3] != 21) return;
    TClientConfig* config = m_Owner->OwnerConfig();
    if (!config || !config->WarnTable()) return;
    for (auto& doc : m_BedDocuments)
        if (doc) doc->TakeDictionary(config->WarnTable());
}

// Hidden windows are skipped and get no redraw for these records from here. The tile is redrawn
// whether or not the bed has a window.
void TDataProcessorUser::RedrawBed(int bed, const TRepaintTimer::TDirty& dirty) {
    if (dirty.Tile)
        if (IBedTile* tile = Tile(bed)) tile->RedrawNewData();
    if (!dirty.Windows) return;
    for (IMonitorWindow* w : BedWindows(bed))
        if (w->IsShownNow()) w->RedrawNewData(dirty.Records);
}

// Directly connected listeners run while the document still has its old on line state. The
// document itself stays in the table, so data that arrives later goes on in the same one.
void TDataProcessorUser::RemoveBedTile(int bed) {
    emit m_Notices.TileGone(bed);
    if (TBedDocument* doc = BedDocument(bed)) doc->SetOnLine(false);
}

// Reads byte 1 unchecked; ProcessDeviceData has made sure of two bytes. Further lengths and the
// bed number are the business of the handler, since the bed sits at a different offset from one
// message to the next.
void TDataProcessorUser::ProcessLiveData(const MemNode* message) {
    switch (static_cast<TRelayedSub>(message->buffer[1])) {
        case TRelayedSub::RealData:
            ProcessRealData(message);
            break;
        case TRelayedSub::BedWarn:
            ProcessBedWarn(message);
            break;
        case TRelayedSub::UnitReply:
            ProcessUnitReply(message);
            break;
        case TRelayedSub::AnalgesiaData:
            ProcessAnalgesiaData(message);
            break;
        case TRelayedSub::ParamData:
        case TRelayedSub::ParamStatus:
            if (m_ParamIntake) {
                if (message->buffer[1] == ProtocolByte(TRelayedSub::ParamData))
                    m_ParamIntake->ProcessParamData(message);
                else
                    m_ParamIntake->ProcessParamStatus(message);
            } else {
                KV_LOG_INFO("TDataProcessorUser::ProcessDeviceData",
                            "data 1/%d dropped: no TParamDocument intake", message->buffer[1]);
            }
            break;
        case TRelayedSub::BedStatus:
            ProcessBedStatus(message);
            break;
        case TRelayedSub::HistoryBlock:
            ProcessHistoryBlock(message);
            break;
        case TRelayedSub::RecordPosition:
            ProcessRecordPosition(message);
            break;
        case TRelayedSub::ReportRequest:
            ProcessReportRequest(message);
            break;
        case TRelayedSub::AnalgesiaPaused:
            ProcessAnalgesiaPaused(message);
            break;
        default:
            break;
    }
}

// Takes one real-time message from bytes to screen: find the bed, make sure of a document and a
// running record, line up the write position with the server's count, store the point, then see to
// tile and window. The storing has to come after the lining up, because ReceiveBedData writes at
// the position it finds.
void TDataProcessorUser::ProcessRealData(const MemNode* message) {
    static const char* const where = "TDataProcessorUser::ProcessRealData";
    if (!CheckLength(message, 8, where)) return;
    const unsigned char* m = message->buffer;
    const std::uint32_t curDots = IntakeU32(m + 2);
    const int kind = m[6];
    const int status = m[7];
    int bed = 0;
    int machine = 0;
    std::uint8_t deviceType = 0;
    // The bed's offset depends on the record kind, so the length is checked again for each kind:
    // byte 11 needs 12 bytes. Kinds 'a' and 'b' carry one number for both bed and machine, and
    // leave the device type at 0, which counts as no analgesia.
    if (kind == 'a') {
        if (!CheckLength(message, 12, where)) return;
        bed = machine = m[11];
    } else if (kind == 'b') {
        if (!CheckLength(message, 15, where)) return;
        // The low six bits hold the bed, so this kind reaches beds 1 to 63: 0x85 gives bed 5. A
        // result of 0 is refused by CheckBed.
        bed = machine = m[14] & 0x3F;
    } else if (kind == 'c') {
        if (!CheckLength(message, 13, where)) return;
        machine = m[8];
        deviceType = m[9];
        bed = m[12];
    } else {
        Refused(where, "record kind", kind);
        return;
    }
    if (!CheckBed(bed, where)) return;

    TBedDocument* doc = BedDocument(bed);
    if (!doc) {
        doc = MakeBedDocument(bed);
        for (int table : {14, 10, 11}) RequestBedDataset(bed, table);
    }
    doc->SetMachineNo(static_cast<std::uint8_t>(machine));
    doc->SetDeviceType(deviceType);
    // ProcessBedWarn drops alarms as long as the alarm dataset is not active, so it is asked for
    // again here. The lock covers the look at the dataset.
    if (status == 1) {
        KV_AUTOLOCK(doc->DataLock());
        if (!doc->CdsDocumentWarn() || !doc->CdsDocumentWarn()->Active()) RequestBedDataset(bed, 14);
    }
    if (!doc->IsRecording()) {
        (void)doc->StartRecord();  // with no confirm to ask, it fails only when it records already
        for (int table : {14, 11, 10}) RequestBedDataset(bed, table);
    }
    // A history block already holding this point (an older server relayed it after the block):
    // the point goes back to its own index instead of one past the block.
    if (doc->HistoryLoaded() && curDots >= 1 && static_cast<std::int64_t>(curDots) - 1 < doc->DocWritePos())
        doc->SetDocWritePos(static_cast<int>(curDots) - 1);
    bool moveToCurDots = false;
    // curDots counts points from 1 while the write position is an index from 0, so position 100
    // and curDots 101 fit without a hole. The sum is done in 64 bits, because curDots may use all
    // 32 bits.
    if (static_cast<std::int64_t>(curDots) > static_cast<std::int64_t>(doc->DocWritePos()) + 1)
        moveToCurDots = ProcessCurDots(curDots, bed);
    // Kept from before the point is stored, as the start of the range reported to the windows at
    // the end.
    const int first = doc->DocWritePos();
    doc->ReceiveBedData(message, 2);
    // The server keeps this point before the hole; the next one goes where it goes.
    if (moveToCurDots) doc->SetDocWritePos(static_cast<int>(std::min<std::uint32_t>(curDots, kDocMaxPoints)));

    // A high half-byte of 4 means types 0x40 to 0x4F, the same test as in PassesDisplayFilter and,
    // written as 64 to 79, in ProcessRecordPosition.
    const bool analgesia = (deviceType >> 4) == 0x4;
    IMonitorPlacement* placement = m_Owner->OwnerPlacement();
    if (doc->OnLine()) {
        if (placement) {
            // A negative kind means the bed has no tile. A tile of the other kind has to go before
            // the right one is asked for.
            const int tileKind = placement->BedTileKind(bed);
            if (tileKind >= 0 && tileKind != (analgesia ? 1 : 0)) RemoveBedTile(bed);
        }
        emit m_Notices.TileWanted(bed, analgesia);
        MarkTileDirty(bed);
    } else {
        RemoveBedTile(bed);
    }
    // Asked anew, because the notices just sent may have added or removed the tile.
    const bool hasTile = placement && placement->BedTileKind(bed) >= 0;
    TBedViewState& view = ViewState(doc);
    // The count goes up further down, so it holds the messages before this one: a window is asked
    // for once it has reached 4.
    if (doc->IsRecording() && hasTile && view.DataMsgCount() > 3) {
        // Leaves before the count and the BedDataArrived notice as well, although the point has
        // already been stored.
        if (kind == 'c' && message->use_size <= 14) return;
        // The remembered slot may belong to a window that has closed since, so the number alone is
        // not enough.
        if (view.WindowSlot() < 1 || !WindowExists(view.WindowSlot()))
            emit m_Notices.WindowWanted(bed, analgesia);
    }
    view.SetDataMsgCount(view.DataMsgCount() + 1);
    // The smaller value is the start, because the write position can also end up below where it
    // began.
    emit m_Notices.BedDataArrived(bed, std::min(first, doc->DocWritePos()), doc->DocWritePos());
}

// Decides what to do about a hole before the new point. With position 100, curDots 101 gives gap 1
// and no hole. curDots 104 gives gap 4: three points are lost, the windows are told, and true
// makes the caller move the position to 104 after storing, so that 105 fits again. Above 10 the
// server is asked for the data instead, and the position is left alone.
bool TDataProcessorUser::ProcessCurDots(std::uint32_t curDots, int bed) {
    TBedDocument* doc = BedDocument(bed);
    if (!doc) return false;
    const std::int64_t gap = static_cast<std::int64_t>(curDots) - doc->DocWritePos();
    if (gap > 10) {
        const unsigned char refresh[4] = {2, 3, 4, static_cast<unsigned char>(bed)};
        if (TSocketClient* link = m_Owner->OwnerSocketClient())
            (void)link->Send(refresh, 4);  // logged by the link
        return false;
    }
    if (gap < 2) return false;
    TLog::GetInstance()->WriteLog(
        LOG_CAT_TRACE_T, "TDataProcessorUser::ProcessCurDots bedNo = " + std::to_string(bed) +
                             ",m_DocWritePos = " + std::to_string(doc->DocWritePos()) +
                             ",curDots = " + std::to_string(curDots) + ",loseNum=" + std::to_string(gap));
    for (IMonitorWindow* w : MainScreenWindows(bed))
        if (w->IsShownNow())
            w->PostWindowMessage(WM_BED_LOST_POINTS, static_cast<std::uintptr_t>(gap - 1), 0);
    return true;
}

void TDataProcessorUser::ProcessBedStatus(const MemNode* message) {
    static const char* const where = "TDataProcessorUser::ProcessBedStatus";
    if (!CheckLength(message, 5, where)) return;
    const int bed = message->buffer[2];
    const int command = message->buffer[3];
    const int bedType = message->buffer[4];
    // Tested before CheckBed, so beds the user has chosen not to show are not counted as refused
    // messages.
    if ((bedType == 0 && !m_ShowBed) || (bedType == 1 && !m_ShowAnalgesia)) return;
    if (!CheckBed(bed, where)) return;
    // The tables are not asked for here; ProcessRealData does that when it starts the record.
    TBedDocument* doc = BedDocument(bed);
    if (!doc) doc = MakeBedDocument(bed);
    ViewState(doc).SetAnalgesiaBed(bedType == 1);
    if (command == 1) {
        if (doc->OnLine()) return;  // announced twice
        doc->SetOnLine(true);
        emit m_Notices.TileWanted(bed, bedType == 1);
    } else if (command == 0) {
        RemoveBedTile(bed);
    }
}

void TDataProcessorUser::ProcessBedWarn(const MemNode* message) {
    static const char* const where = "TDataProcessorUser::ProcessBedWarn";
    if (!CheckLength(message, 8, where)) return;
    const int bed = message->buffer[4];
    if (!CheckBed(bed, where)) return;
    TBedDocument* doc = BedDocument(bed);
    if (!doc) return;
    {
        // The lock ends with this block, before ReceiveBedWarn is called.
        KV_AUTOLOCK(doc->DataLock());
        if (!doc->CdsDocumentWarn() || !doc->CdsDocumentWarn()->Active()) return;
    }
    // ReceiveBedWarn may change both status bytes. They are kept from before, so the pictures are
    // refreshed only on a real change.
    const std::uint8_t status1 = doc->DeviceStatus1();
    const std::uint8_t status2 = doc->DeviceStatus2();
    int position = 4;
    doc->ReceiveBedWarn(message->buffer, message->use_size, position);
    if (status1 != doc->DeviceStatus1() || status2 != doc->DeviceStatus2())
        for (IMonitorWindow* w : BedWindows(bed)) w->RefreshStatePictures();
}

void TDataProcessorUser::ProcessUnitReply(const MemNode* message) {
    static const char* const where = "TDataProcessorUser::ProcessUnitReply";
    if (!CheckLength(message, 5, where)) return;
    const int bed = message->buffer[4];
    if (!CheckBed(bed, where)) return;
    for (IMonitorWindow* w : MainScreenWindows(bed)) w->ReceiveUnitStatus(message, 4);
}

void TDataProcessorUser::ProcessAnalgesiaData(const MemNode* message) {
    static const char* const where = "TDataProcessorUser::ProcessAnalgesiaData";
    if (!CheckLength(message, 5, where)) return;
    const int bed = message->buffer[4];
    if (!CheckBed(bed, where)) return;
    if (TBedDocument* doc = BedDocument(bed)) doc->ReceiveAnalgesiaData(message, 4);
}

void TDataProcessorUser::ProcessAnalgesiaPaused(const MemNode* message) {
    static const char* const where = "TDataProcessorUser::ProcessAnalgesiaPaused";
    if (!CheckLength(message, 3, where)) return;
    // The bed is byte 2 here, not byte 4 as in unit replies and analgesia values.
    const int bed = message->buffer[2];
    if (!CheckBed(bed, where)) return;
    for (IMonitorWindow* w : MainScreenWindows(bed)) w->StopAnalgesiaLoopTimers();
}

// After the 12-byte head come the items, each one type byte followed by length data bytes. With
// length 100 the types are at 12 and 113, the data at 13 and 114. All items share one offset, as
// they are channels of the same stretch of time.
void TDataProcessorUser::ProcessHistoryBlock(const MemNode* message) {
    static const char* const where = "TDataProcessorUser::ProcessHistoryBlock";
    if (!CheckLength(message, 12, where)) return;
    const unsigned char* m = message->buffer;
    const int bed = m[2];
    if (!CheckBed(bed, where)) return;
    TBedDocument* doc = BedDocument(bed);
    if (!doc) return;
    const int items = m[3];
    // Read as signed, so FF FF FF FF becomes -1 and fails the tests below; held in 64 bits, so
    // that offset plus length cannot overflow.
    const std::int64_t offset = static_cast<std::int32_t>(IntakeU32(m + 4));
    const std::int64_t length = static_cast<std::int32_t>(IntakeU32(m + 8));
    int at = 12;
    for (int i = 0; i < items && at < message->use_size; ++i) {
        const int type = m[at++];
        // Each item holds length bytes; copied only within the message and the channel.
        const std::int64_t inMessage = std::min<std::int64_t>(length, message->use_size - at);
        // An unknown type is not stored, but its bytes are still stepped over, so the next item is
        // found.
        if (type >= 17 && type <= 21 && offset >= 0 && offset < kDocMaxPoints && inMessage > 0) {
            const int channel = type == 20   ? kChannelToco
                                : type == 21 ? kChannelMarks
                                             : kChannelFhr1 + (type - 17);
            // Cut to the end of the channel: an offset 10 short of kDocMaxPoints stores at most 10
            // points.
            const int n = static_cast<int>(std::min<std::int64_t>(inMessage, kDocMaxPoints - offset));
            doc->Channels().WriteStored(channel, static_cast<int>(offset), m + at, n);
        }
        // A negative length would move the reading place backwards.
        if (length < 0) break;
        at += static_cast<int>(std::min<std::int64_t>(length, message->use_size - at));
    }
    TLog::GetInstance()->WriteLog(LOG_CAT_TRACE_T,
                                  "m_DocWritePos = " + std::to_string(doc->DocWritePos()) +
                                      "dataLen + curOffset = " + std::to_string(length + offset));
    if (IMonitorWindow* w = FirstMainScreenWindow(bed)) {
        w->ReloadDocumentDatasets();
        w->ShowNewestPoint(false);
    }
}

// Sets the write position from the server and settles which window shows the record. A running or
// new record asks for a window only when the new-record byte is set; a bed that does not record
// and gets no new record takes the old one over.
void TDataProcessorUser::ProcessRecordPosition(const MemNode* message) {
    static const char* const where = "TDataProcessorUser::ProcessRecordPosition";
    if (!CheckLength(message, 14, where)) return;
    const unsigned char* m = message->buffer;
    const int bed = m[2];
    if (!CheckBed(bed, where)) return;
    TBedDocument* doc = BedDocument(bed);
    if (!doc) return;
    const bool newRecord = m[3] != 0;
    const bool analgesia = m[4] >= 64 && m[4] <= 79;
    if (doc->IsRecording()) {
        if (newRecord) {
            if (IMonitorWindow* w = FirstMainScreenWindow(bed)) w->ShowMonitorStopped();
            emit m_Notices.WindowWanted(bed, analgesia);
        }
    } else if (newRecord) {
        emit m_Notices.WindowWanted(bed, analgesia);
    } else {
        TakeOverRecord(bed, analgesia);
    }
    // The first value is widened before the addition, so two large 32-bit values cannot wrap to a
    // small sum; 1200 and 300 give 1500. Set after TakeOverRecord, so that the server's position
    // stands over what copying or starting left.
    const std::int64_t end = static_cast<std::int64_t>(IntakeU32(m + 6)) + IntakeU32(m + 10);
    doc->SetDocWritePos(static_cast<int>(std::clamp<std::int64_t>(end, 0, kDocMaxPoints)));
    if (IMonitorWindow* w = FirstMainScreenWindow(bed)) {
        w->ReloadDocumentDatasets();
        w->ShowNewestPoint(false);
    }
}

// Looks for a window that still shows the stopped copy of this document, moves its data and view
// state into the live document, and then monitors the bed again. The search ends at the first
// window with the same id, even if that is a second-screen one, from which nothing is copied.
void TDataProcessorUser::TakeOverRecord(int bed, bool analgesia) {
    TBedDocument* doc = BedDocument(bed);
    if (!doc) return;
    const QString docId = doc->GetDocId();
    for (IMonitorWindow* w : m_MonitorForms) {
        TBedDocument* stopped = w ? w->StoppedDocument() : nullptr;
        if (!stopped || stopped->GetDocId() != docId) continue;
        if (!w->IsSecondScreen()) {
            // Copying comes before closing, because the stopped document may go with its window.
            doc->CopyFrom(stopped);
            CopyViewState(*stopped, *doc);
            w->CloseWithoutQuestion();
        }
        break;
    }
    TLog::GetInstance()->WriteLog(LOG_CAT_TRACE_T, "machineType = " + std::to_string(analgesia ? 1 : 0));
    emit m_Notices.TileWanted(bed, analgesia);
    emit m_Notices.WindowWanted(bed, analgesia);
    if (!doc->IsRecording()) (void)doc->StartRecord();  // as in the intake: no confirm to fail
    // Looked up after the WindowWanted notice, which may have opened the window.
    if (IMonitorWindow* w = FirstMainScreenWindow(bed)) w->MonitorBed(doc);
}

// An archive form that is already open takes the request; otherwise the owner is asked to provide
// one.
void TDataProcessorUser::ProcessReportRequest(const MemNode* message) {
    if (IReportRequestReceiver* open =
            m_ReplyRouter ? m_ReplyRouter->FirstReportReceiver(QStringLiteral("TFrmDocManager")) : nullptr) {
        open->PrintRequestedReport(message);
        return;
    }
    if (IReportRequestReceiver* archive = m_Owner->EnsureDocManager()) archive->PrintRequestedReport(message);
}
