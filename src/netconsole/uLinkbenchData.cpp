// Data packets of both variants: kind filter, arrival times, packet
// numbering per sub-monitor, and reassembly of variant-1 messages for the
// bed list.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <cstring>

#include "uConsoleLog.h"
#include "uConsoleTexts.h"
#include "uLinkbench.h"
#include "uMonitorWire.h"
#include "uTickCount.h"

void TfrmLinkbench::HandleDataV1(const std::uint8_t* packet, int L) {
    HandleData(packet, L, 0);
}

void TfrmLinkbench::HandleDataV2(const std::uint8_t* packet, int L) {
    HandleData(packet, L, 1);
}

QString TfrmLinkbench::RepeatMemo(int x) const {
    return m_Texts->Out("m_LogTextMemo00") + QString::number(x);
}

QString TfrmLinkbench::LossMemo(int a, int b) const {
    return m_Texts->Out("m_LogTextMemo01") + QString::number(a) + " " + m_Texts->Out("m_LogTextMemo02") +
           QString::number(b);
}

// The kind filter decides only what the row shows. A packet that fails it still goes through
// arrival times and numbering, so switching a filter box does not produce false losses.
void TfrmLinkbench::HandleData(const std::uint8_t* p, int L, int variant) {
    // Ten is the index of the first payload byte, so this refuses packets without payload and also
    // covers bytes 6 to 8 read below.
    if (L < 10) return;
    TDataPacket d;
    ReadDataPacket(p, L + 1, d);
    const int n = d.machineID;
    if (n < 1 || n > kSubMonitorCount) return;
    SequenceState& s = m_Seq[n];
    s.current = d.packetIndex;
    s.segment = d.segmentID;
    s.count = d.lastSegment;
    // Only the low four bits select the kind: a type byte of 0x1C gives 12, which box 2 lets
    // through.
    const int kind = d.typeByte & 0x0F;

    const bool passes = CB_SubTypeAll->isChecked() || (CB_SubType[1]->isChecked() && kind == 8) ||
                        (CB_SubType[2]->isChecked() && kind == 12) ||
                        (CB_SubType[3]->isChecked() && kind == 4);
    if (passes) {
        if (variant == 0) {
            m_Active[n] = 1;
            m_Kind[n] = static_cast<std::uint8_t>(kind);
        } else {
            if (CB_SubType[3]->isChecked() && kind == 4) SetPanelColour(n, TPanelColour::Lime);
            if (!m_Active[n]) {
                m_Active[n] = 1;
                m_Kind[n] = static_cast<std::uint8_t>(kind);
            }
        }
        m_RowData[n]->setText(QString::asprintf("%02X %02X %02X ", p[6], p[7], p[8]));
    } else {
        m_Active[n] = 0;
    }

    // Byte 11 exists only in packets of two payload bytes or more.
    if (s.segment == 0 && (variant == 0 || (L >= 11 && p[11] == 0x11))) {
        ArrivalRing& a = m_Arrival[n];
        // Recorded before the numbering check, so the first segment of a repeated packet counts as
        // an arrival too.
        a.tick[a.count % kArrivalRingSize] = ConsoleTickCount();
        ++a.count;
    }
    const int r = CheckSequence(n);
    if (r == kDrop) return;
    if (r == kAccept && variant == 1) Reassemble(n, p, L);
    AdvanceSequence(n);
}

// Compares the packet with what AdvanceSequence left behind, first by index, then by segment
// within the same index. It posts the warnings itself and returns what HandleData may do with the
// packet.
int TfrmLinkbench::CheckSequence(int n) {
    SequenceState& s = m_Seq[n];
    const int C = s.current, S = s.segment, K = s.count;
    const QString cls = m_Texts->Out("m_LogTextStyle02");
    auto warn = [&](const char* state, const QString& memo) {
        PostWarningNumber(n, cls, m_Texts->Out(state), memo);
    };
    auto resetAssembly = [&] {
        m_Reassembly[n].length = 0;
        m_Reassembly[n].nextSegment = 0;
    };
    // The first packet has nothing to be compared with, so any index is accepted and numbering
    // starts from it.
    if (s.first) {
        s.first = false;
        return kAccept;
    }
    if (C < s.expected) {
        if (C == s.lastIndex) {
            if (K == 0)
                warn("m_LogTextState03", RepeatMemo(C));
            else
                warn("m_LogTextState04", RepeatMemo(K));
            return kDrop;
        }
        // An index behind the expected one is an error, as 7 is when 10 is due. Expecting 255 is
        // the exception: 3 then means that 255 to 2 were lost, and control goes on to the loss
        // below.
        if (s.expected != 255 || C < 1) {
            warn("m_LogTextState06", RepeatMemo(C));
            IncreaseError(n);
            return kSkip;
        }
        // A loss across the wrap of the index.
        warn("m_LogTextState05", LossMemo(s.expected, C));
        IncreaseError(n);
        // Segment 2 of a message whose start was lost cannot be completed, so the partial message
        // goes. A single-packet message or a segment 0 falls through to kAccept.
        if (K > 0 && S != 0) {
            resetAssembly();
            return kSkip;
        }
    } else if (s.expected < C) {
        // Both are equal only while a message is unfinished. If message 7 still waits for segment
        // 2 and index 8 arrives, the rest of 7 is lost, so its collected part is thrown away.
        if (s.expected == s.lastIndex) {
            warn("m_LogTextState07", LossMemo(s.expectedSegment, S));
            IncreaseError(n);
            resetAssembly();
        } else {
            warn("m_LogTextState05", LossMemo(s.expected, C));
            IncreaseError(n);
        }
        return kSkip;
    } else {
        if (S < s.expectedSegment) {
            if (s.lastSegment == S) {
                warn("m_LogTextState04", RepeatMemo(S));
                return kDrop;
            }
            warn("m_LogTextState08", RepeatMemo(S));
            return kSkip;
        }
        // Segment 4 arriving when 2 is due leaves a hole, so what was collected cannot become a
        // whole message.
        if (s.expectedSegment < S) {
            warn("m_LogTextState07", LossMemo(s.expectedSegment, S));
            IncreaseError(n);
            resetAssembly();
            return kSkip;
        }
    }
    s.first = false;
    return kAccept;
}

// Sets what the next packet should carry. After a single packet or a last segment the index moves
// on, with 255 followed by 0; after segment 1 of count 3 the index stays and segment 2 is due. A
// segment above its count changes only the last pair.
void TfrmLinkbench::AdvanceSequence(int n) {
    SequenceState& s = m_Seq[n];
    if (s.count == 0 || s.segment == s.count) {
        s.expected = (s.current + 1) % 256;
        s.expectedSegment = 0;
    } else if (s.segment < s.count) {
        s.expected = s.current;
        s.expectedSegment = s.segment + 1;
    }
    s.lastIndex = s.current;
    s.lastSegment = s.segment;
}

void TfrmLinkbench::Reassemble(int n, const std::uint8_t* p, int L) {
    ReassemblyState& r = m_Reassembly[n];
    const SequenceState& s = m_Seq[n];
    // A message in one packet needs no segment match; any other segment must be the next one due,
    // or it is ignored.
    if (!(s.count == 0 || s.segment == r.nextSegment)) return;
    if (s.segment > s.count) return;
    const int payload = L - 9;
    // Tested before the copy, so the buffer cannot be overrun. After the reset segment 0 is due
    // again, and the later segments of the oversized message are ignored.
    if (r.length + payload > kReassemblySize) {
        m_Log->WriteRunLog("sub-monitor " + std::to_string(n) + ": message over " +
                               std::to_string(kReassemblySize) + " bytes dropped",
                           1021);
        r.length = 0;
        r.nextSegment = 0;
        return;
    }
    std::memcpy(r.buffer + r.length, p + 10, static_cast<size_t>(payload));
    r.length += payload;
    ++r.nextSegment;
    if (s.segment != s.count) return;
    // The length test comes first because a one-byte message has no second byte of its own.
    // Messages with another start are discarded once complete.
    if (r.length >= 2 && r.buffer[0] == 0x81 && r.buffer[1] == 0x11) ReadBedList(n, r.buffer, r.length);
    r.length = 0;
    r.nextSegment = 0;
}

void TfrmLinkbench::ReadBedList(int n, const std::uint8_t* m, int length) {
    SubMonitorInfo& info = m_Info[n];
    // The old list is saved now because the walk below overwrites info.beds in place.
    TBedList previous;
    previous.count = info.bedCount;
    std::memcpy(previous.beds, info.beds, sizeof previous.beds);

    int kept = 0;
    int dropped = 0;
    WalkRealTimeItems(m, length, [&](int, const std::uint8_t* item, int, int available) {
        if (available < 1) return false;  // the bed byte lies outside the message
        if (kept < kMaxBedsKept)
            info.beds[kept++] = item[0];
        else
            ++dropped;
        return true;
    });
    if (dropped > 0)
        m_Log->WriteRunLog("sub-monitor " + std::to_string(n) + ": bed list of " +
                               std::to_string(kept + dropped) + " beds, the last " + std::to_string(dropped) +
                               " not kept",
                           1022);
    info.bedCount = kept;

    const QString bedTitle = m_Texts->Main("m_TreeTitle01");
    const QString ownParent = m_Texts->Main("m_TreeTitle00") + QString::number(n);
    for (int i = 0; i < kept; ++i) {
        QTreeWidgetItem* node = FindNetworkNode(info.beds[i], bedTitle);
        // This runs before the branch is rebuilt, so a bed already listed under this device has it
        // as parent and passes. A bed under another device, or without a parent, raises the alarm.
        if (node && (!node->parent() || node->parent()->text(0) != ownParent)) {
            m_BlinkBed = 6;
            TimerAglimmer->start();
            PostWarningNumber(n, m_Texts->Out("m_LogTextStyle02"), m_Texts->Out("m_LogTextState14"),
                              QString::number(n));
        }
    }
    bool changed = previous.count != info.bedCount;
    // The order counts: beds 3, 5 after 5, 3 are a change. An identical list leaves the tree
    // branch as it is.
    for (int i = 0; !changed && i < kept; ++i) changed = previous.beds[i] != info.beds[i];
    if (!changed) return;
    if (QTreeWidgetItem* node = FindNetworkNode(n, m_Texts->Main("m_TreeTitle00"))) {
        // takeChildren only detaches the items, which then belong to nobody, so they have to be
        // deleted here.
        qDeleteAll(node->takeChildren());
        for (int i = 0; i < kept; ++i) AddNetworkNode(node, info.beds[i], bedTitle);
        m_PrevBeds[n].count = kept;
        std::memcpy(m_PrevBeds[n].beds, info.beds, sizeof info.beds);
    }
}
