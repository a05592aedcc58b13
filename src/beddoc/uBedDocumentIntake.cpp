// Real-time intake: a monitor record becomes the current values and, while
// recording, one point of every channel.
#include <QString>
#include <algorithm>
#include <exception>

#include "uBedDocument.h"
#include "uBedDocumentInternal.h"
#include "uBedDocumentOwner.h"
#include "uClientDataSet.h"
#include "uCritSec.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMessageNumbers.h"
#include "uMonitorItem.h"

namespace {

// Category-log texts, made once: the intake runs for every bed every 0.8 s.
const std::string kIntakeEnterText = "enter TBedDocument::ReceiveBedData";
const std::string kIntakeReturnText = "return 1 ";
const std::string kIntakeOver1Text = "Over48hour 1";
const std::string kIntakeOver2Text = "Over48hour 2";
const QString kIntakeMachineDisconnected = QStringLiteral("machine_disconnected");

// Low byte first: 2C 01 gives 300. The caller checks that both bytes exist.
inline int IntakeWord(const std::uint8_t* d, int at) {
    return d[at] | (d[at + 1] << 8);
}
// Both 0 and the reset value 255 fall outside, so a channel without a reading does not count as
// valid.
inline bool IntakeValidFhr(int v) {
    return v >= 30 && v <= 240;
}

}  // namespace

// Sets each value to its "nothing received" state, so that a value missing from the next record is
// not carried over from the last one.
void TBedDocument::ResetCurrentValues() {
    m_CurFhr[0] = m_CurFhr[1] = m_CurFhr[2] = 255;
    m_CurToco = 255;
    m_CurMark = 0;
    m_CurHR = m_CurResp = m_CurSpO2 = m_CurTemp1 = m_CurTemp2 = 0;
    m_CurPR = 0xFFFF;
    m_CurAnalgesia[0] = m_CurAnalgesia[1] = m_CurAnalgesia[2] = 0;
}

// Takes the record at p, updates the current values and, while recording, stores one point and
// then runs the pressure row and the warnings. Returns the number of the stored point, counted
// from 1. It is -1 for a refused record and also when the bed is not recording, although the
// current values have then been updated.
int TBedDocument::ReceiveBedData(const MemNode* msg, int p, int skip) {
    if (!msg || !msg->buffer || p < 0) return -1;
    const std::uint8_t* d = msg->buffer;
    const int len = msg->use_size;
    // The head is six bytes: point index, kind, repeat status.
    if (p + 5 >= len) return -1;
    // Recursive because StorePoint takes the same lock again.
    std::lock_guard<std::recursive_mutex> intake(m_IntakeLock);
    // Cleared for each record, so that only an index item in this very record can align the
    // position.
    m_RecordIndex = -1;
    try {
        int kind = d[p + 4];
        const int status = d[p + 5];
        // Status 9 repeats the last values: nothing is reset and the body is not read, but a point
        // is still stored.
        if (status != 9) ResetCurrentValues();
        if (status == 1) {
            ProtocolVer = 0;
            m_OnLine = false;
            // Without a kind no body is read, so a disconnected monitor adds points holding the
            // reset values while recording.
            kind = 0;
            AddWarn(1, kIntakeMachineDisconnected, QString());
        } else {
            m_OnLine = true;
        }
        // A pressure reading belongs to the record that brought it; a flag left standing would add
        // its row again.
        m_NibpPending = false;
        if (status != 9) {
            if (kind == 'a')
                ReadShortRecord(d, len, p + 6);
            else if (kind == 'b')
                ReadFrameRecord(d, len, p + 6);
            else if (kind == 'c')
                ProcessBedData21(msg, p + 6);
        }
        // The FHR item stores its raw length as the count, so a record claiming more than three
        // channels is dropped here, before a point is stored.
        if (m_FhrCount > 3) {
            return -1;
        }
        UpdateOffLineValidCount();
        const int number = StorePoint(skip);
        if (number < 0) return -1;
        // The number is one more than the position; AppendPressure expects the position.
        AppendPressure(number - 1);
        CheckFhrWarn();
        AgeWarns();
        return number;
    } catch (const std::exception& e) {
        KV_LOG_WARN("TBedDocument::ReceiveBedData", "bed %d: a monitor record was dropped: %s", BedNo(),
                    e.what());
    }
    return -1;
}

int TBedDocument::StorePoint(int skip) {
    std::lock_guard<std::recursive_mutex> intake(m_IntakeLock);
    if (!m_Life.Recording()) return -1;
    // Only the intake writes the position, so a relaxed load of our own value is enough.
    const int writePos = m_Channels.WritePos();
    // A negative skip counts as 0, and the last slot is the limit. Write position 100 with skip 3
    // gives 103.
    int pos = std::min(writePos + std::max(skip, 0), kDocMaxPoints - 1);
    const int index = m_RecordIndex;
    // The exchange stands last so that the request to align is used up only by a record that has
    // an index while the start index is known; otherwise it waits for a later record.
    if (index >= 0 && m_StartIndex >= 0 && m_AlignToIndex.exchange(false))
        pos = AlignedPosition(index, writePos);
    const int number = AppendPoint(pos);
    // The record's first numbered point fixes where the monitor's numbering stands.
    if (index >= 0 && m_StartIndex < 0) m_StartIndex = index - pos;
    return number;
}

// Finds the position belonging to a monitor's point index, used once after alignment was asked
// for. It may lie before or behind the write position.
int TBedDocument::AlignedPosition(int index, int writePos) {
    int floor;
    {
        KV_AUTOLOCK(m_DataLock.get());
        floor = m_DocSavePos;  // stored points stay as they are
    }
    // With a start index of 4980, point index 5100 belongs at 120. If 150 points are already saved
    // the result is 150, so that stored data is not written over.
    const int pos = std::clamp(index - KnownStartIndex(), floor, kDocMaxPoints - 1);
    if (pos != writePos)
        KV_LOG_INFO("TBedDocument::ReceiveBedData",
                    "bed %d: point index %d goes on at %d (write position was %d)", static_cast<int>(m_BedNo),
                    index, pos, writePos);
    return pos;
}

// Writes the current values into all channels at one position. All three FHR channels are written
// whatever the count, so an unused one holds 255.
int TBedDocument::AppendPoint(int pos) {
    for (int c = 0; c < 3; ++c) m_Channels.SetPoint(kChannelFhr1 + c, pos, m_CurFhr[c]);
    m_Channels.SetPoint(kChannelToco, pos, m_CurToco);
    m_Channels.SetPoint(kChannelMarks, pos, m_CurMark);
    m_Channels.SetPoint(kChannelHR, pos, m_CurHR);
    m_Channels.SetPoint(kChannelResp, pos, m_CurResp);
    m_Channels.SetPoint(kChannelPR, pos, m_CurPR);
    m_Channels.SetPoint(kChannelSpO2, pos, m_CurSpO2);
    m_Channels.SetPoint(kChannelTemp1, pos, m_CurTemp1);
    m_Channels.SetPoint(kChannelTemp2, pos, m_CurTemp2);
    for (int c = 0; c < 3; ++c) m_Channels.SetPoint(kChannelAnalgesia1 + c, pos, m_CurAnalgesia[c]);
    // Published after the point is written: readers see only written points.
    // The last slot of a full record takes every further point.
    m_Channels.Publish(std::min(pos + 1, kDocMaxPoints - 1));
    // In a full record pos stays at the last slot, so the number stays at kDocMaxPoints.
    return pos + 1;
}

// Adds the pending reading as a row at the point just stored. A failure is logged and goes no
// further: the point is already in the channels, and the warnings still have to run.
void TBedDocument::AppendPressure(int pos) {
    if (!m_NibpPending) return;
    KV_AUTOLOCK(m_DataLock.get());
    try {
        if (DataSetUsable(CdsDocumentBPList())) {
            TClientDataSet* ds = CdsDocumentBPList();
            ds->Append();
            ds->FieldByName(QStringLiteral("doc_id"))->SetAsString(m_DocId);
            // doc_pos counts from 1, so the row carries the number StorePoint returned.
            ds->FieldByName(QStringLiteral("doc_pos"))->SetAsInteger(pos + 1);
            ds->FieldByName(QStringLiteral("sbp"))->SetAsInteger(m_CurSbp);
            ds->FieldByName(QStringLiteral("dbp"))->SetAsInteger(m_CurDbp);
            ds->FieldByName(QStringLiteral("mbp"))->SetAsInteger(m_CurMbp);
            ds->FieldByName(QStringLiteral("local_time"))->SetAsString(DateTimeToText(NowDateTime()));
            ds->Post();
        }
    } catch (const std::exception& e) {
        KV_LOG_WARN("TBedDocument::AppendPressure", "bed %d: a blood pressure row was not kept: %s", BedNo(),
                    e.what());
        // Drops the half-filled row; otherwise the dataset would stay in insert state.
        if (CdsDocumentBPList()) CdsDocumentBPList()->Cancel();
    }
}

void TBedDocument::ReadShortRecord(const std::uint8_t* d, int len, int b) {
    // b + 4 is the highest byte read here. A shorter record leaves the reset values in place.
    if (b + 4 >= len) return;
    m_CurFhr[0] = d[b + 1];
    m_CurFhr[1] = d[b + 4];
    // A valid second reading raises the count to two; an invalid one leaves the count as it was,
    // so a short dropout does not take the channel away.
    if (IntakeValidFhr(m_CurFhr[1])) m_FhrCount = 2;
    // One byte holds two things: the low seven bits are TOCO, capped at 100, and the top bit is
    // the mark. B2 gives a TOCO of 50 and a mark of 0x90.
    m_CurToco = std::min<std::uint8_t>(d[b + 2] & 0x7F, 100);
    m_CurMark = (d[b + 2] & 0x80) ? 0x90 : 0;
}

// Reads the fixed part up to b + 18, then the wave bytes behind it up to the marker FE 02, then
// the block after the marker. Each length check returns early and keeps what has been read so far.
void TBedDocument::ReadFrameRecord(const std::uint8_t* d, int len, int b) {
    if (b + 18 >= len) return;
    // The second FHR channel stands before the first in this record.
    m_CurFhr[0] = d[b + 4];
    m_CurFhr[1] = d[b + 3];
    if (IntakeValidFhr(m_CurFhr[1])) m_FhrCount = 2;
    m_CurToco = std::min<std::uint8_t>(d[b + 5] & 0x7F, 100);
    m_CurMark = (d[b + 5] & 0x80) ? 0x90 : 0;
    const std::uint32_t now = BedDocTickCount();
    // At most one reading in five seconds is taken from these records. The tick moves before the
    // values are checked, so a refused reading starts the wait as well.
    if (d[b + 7] == 0x16 && now - m_NibpTick > 5000) {
        m_NibpTick = now;
        if (d[b + 9] != 0x21 && d[b + 10] != 0x21) {
            m_CurSbp = d[b + 10];
            m_CurDbp = d[b + 9];
            m_CurMbp = d[b + 11];
            if (m_CurSbp >= 10 && m_CurDbp >= 10 && m_CurMbp >= 10) m_NibpPending = true;
        }
    }
    m_HasMaternal = true;
    m_CurPR = d[b + 12];
    m_CurSpO2 = d[b + 13];
    m_CurResp = d[b + 14];
    // "integer.fraction digits" x 10, truncated: the first digit of the
    // fraction's decimal text is the tenth (36 and 5 or 50 give 365).
    auto temperature = [](int whole, int fraction) {
        const std::string digits = std::to_string(fraction);
        return static_cast<std::uint16_t>(whole * 10 + (digits[0] - '0'));
    };
    m_CurTemp1 = temperature(d[b + 15], d[b + 16]);
    m_CurTemp2 = temperature(d[b + 17], d[b + 18]);
    m_HasWave = true;

    int m = -1;
    for (int i = b + 19; i + 1 < len; ++i)
        if (d[i] == 0xFE && d[i + 1] == 0x02) {
            m = i;
            break;
        }
    // Without the marker the end of the wave is unknown, so none of the bytes are taken.
    if (m < 0) return;
    for (int i = b + 19; i < m; ++i) PutWaveByte(d[i]);
    if (m + 2 >= len) return;
    const int blockKind = d[m + 2];
    if (blockKind == 3) {
        if (m + 7 >= len) return;
        const int l1 = d[m + 6];
        // A length byte and its complement add up to 255; only such a pair is trusted as a length.
        // A block that then runs past the message ends the reading before heart rate and wave
        // format are set, while a pair that does not match is passed over.
        if (l1 + d[m + 7] == 255) {
            if (m + 7 + l1 >= len) return;
            const int o = m + 8 + l1;
            if (o + 1 >= len) return;
            if (d[o] + d[o + 1] == 255) {
                const int l2 = d[o];
                if (o + 1 + l2 >= len) return;
            }
        }
    }
    if (m + 5 >= len) return;
    m_CurHR = static_cast<std::uint16_t>(IntakeWord(d, m + 4));
    m_WaveScale = 5;
    m_WaveFormat = blockKind == 2 ? 1 : 0;
}

// Writes into a ring. The position is checked before the write and wrapped after it, so it is back
// within the buffer on return, and the oldest bytes are overwritten.
void TBedDocument::PutWaveByte(std::uint8_t byte) {
    if (m_WaveWritePos >= kWaveBufferSize || m_WaveWritePos < 0) m_WaveWritePos = 0;
    m_Channels.Wave()[m_WaveWritePos] = byte;
    if (++m_WaveWritePos >= kWaveBufferSize) m_WaveWritePos = 0;
}

// Walks the items of a record: their number is at b + 5 and the first starts at b + 6. False means
// the head or an item's head could not be read; a walk that ends early for another reason still
// gives true and keeps the values read.
bool TBedDocument::ProcessBedData21(const MemNode* msg, int b) {
    if (!msg || !msg->buffer) return false;
    const std::uint8_t* d = msg->buffer;
    const int len = msg->use_size;
    try {
        if (b < 0 || b + 5 >= len) return false;
        const int n = d[b + 5];
        int pos = b + 6;
        for (int i = 0; i < n; ++i) {
            int tag, itemLen, v;
            if (!MonitorItemAt(d, len, pos, tag, itemLen, v)) return false;
            if (itemLen == 0) break;
            // An item that is refused ends the walk, and the items behind it are not read. A new
            // tag therefore needs a case in ApplyItem even if its value is not used.
            if (!UpdateParamValue(msg, pos)) break;
            pos = v + itemLen;
        }
        return true;
    } catch (const std::exception& e) {
        // The record still counts as read: the points before the failing item are kept.
        KV_LOG_WARN("TBedDocument::ProcessBedData21",
                    "bed %d: the rest of a real-time record was dropped: %s", BedNo(), e.what());
        return true;
    }
}

// Finds the item's bounds itself rather than taking them from the caller, then hands them on to
// ApplyItem.
bool TBedDocument::UpdateParamValue(const MemNode* msg, int pos) {
    if (!msg || !msg->buffer || pos < 0) return false;
    const std::uint8_t* d = msg->buffer;
    const int len = msg->use_size;
    int tag, itemLen, v;
    if (!MonitorItemAt(d, len, pos, tag, itemLen, v)) return false;
    // The whole item must lie within the message; its values are read only
    // from inside the item.
    if (v + itemLen > len) return false;
    return ApplyItem(d, len, v + itemLen, pos, tag, v, itemLen);
}

// end: the first byte after the item.
bool TBedDocument::ApplyItem(const std::uint8_t* d, int msgLen, int end, int pos, int tag, int v,
                             int itemLen) {
    auto need = [&](int count) { return itemLen >= count; };
    switch (tag) {
        case 0x11: {
            if (!need(1)) return false;
            // The raw length is kept although only three values fit; ReceiveBedData refuses the
            // record when the count is above 3.
            m_FhrCount = itemLen;
            const int n = std::min(itemLen, 3);
            for (int i = 0; i < n; ++i) m_CurFhr[i] = d[v + i];
            return true;
        }
        case 0x12:
            if (!need(1)) return false;
            m_CurToco = std::min<std::uint8_t>(d[v], 100);
            return true;
        case 0x13:
            if (!need(1)) return false;
            m_CurMark = d[v] ? 0x90 : 0;
            return true;
        case 0x15: {
            if (!need(1)) return false;
            const int status = d[v];
            m_BedStatusSeen = true;
            // The first 20 status items are only counted; m_BedStatus follows from the 21st on.
            if (m_RecStatus < 20) {
                ++m_RecStatus;
                return true;
            }
            // A status of 1 or 2 is taken only while not recording, and 0 only while recording.
            // Other combinations leave m_BedStatus as it was.
            if ((status == 1 || status == 2) && !m_Life.Recording()) {
                m_BedStatus = status;
            } else if (status == 0 && m_Life.Recording()) {
                m_BedStatus = 0;
            }
            return true;
        }
        case 0x17:
            if (!need(1)) return false;
            if (d[v] == 1) AddTocoZeroEvent();
            return true;
        case 0x1F:
            if (!need(4)) return false;
            m_PointCount = static_cast<int>(static_cast<std::uint32_t>(d[v]) | (d[v + 1] << 8) |
                                            (d[v + 2] << 16) | (static_cast<std::uint32_t>(d[v + 3]) << 24));
            // With the top bit set the number comes out negative and is not used as an index, so
            // the record counts as having none.
            if (m_PointCount >= 0) m_RecordIndex = m_PointCount;
            return true;
        case 0x20: {
            if (IsAnalgesiaUnit(m_DeviceType)) {
                m_HasAnalgesia = true;
                // The result is not looked at: a bad frame must not end the walk over the other
                // items.
                ReadAnalgesiaFrame(d, end, v);
            }
            return true;
        }
        case 0x41:
            if (!need(6)) return false;
            m_CurSbp = static_cast<std::uint16_t>(IntakeWord(d, v));
            m_CurDbp = static_cast<std::uint16_t>(IntakeWord(d, v + 2));
            m_CurMbp = static_cast<std::uint16_t>(IntakeWord(d, v + 4));
            {
                auto ok = [](int x) { return x >= 10 && x <= 500; };
                // All three values must lie within 10 to 500, or no pressure row is written.
                // Values out of range still become the current ones.
                if (ok(m_CurSbp) && ok(m_CurDbp) && ok(m_CurMbp)) m_NibpPending = true;
            }
            m_HasWave = true;
            return true;
        case 0x42:
        case 0x43:
        case 0x44:
        case 0x45:
        case 0x46: {
            if (!need(2)) return false;
            const auto value = static_cast<std::uint16_t>(IntakeWord(d, v));
            if (tag == 0x42) m_CurHR = value;
            if (tag == 0x43) m_CurResp = value;
            if (tag == 0x44) m_CurPR = value;
            if (tag == 0x45) m_CurSpO2 = value;
            if (tag == 0x46) {
                m_CurTemp1 = value;
                // The second temperature exists only when the item is exactly four bytes long;
                // otherwise it keeps its value.
                if (itemLen == 4) m_CurTemp2 = static_cast<std::uint16_t>(IntakeWord(d, v + 2));
            }
            m_HasMaternal = true;
            m_HasWave = true;
            return true;
        }
        case 0x81: {
            if (!need(4)) return false;
            m_WaveScale = IntakeWord(d, v + 2);
            m_WaveFormat = 2;
            // The samples begin behind four bytes of head, so an item of 14 bytes brings ten.
            for (int i = v + 4; i < v + itemLen; ++i) {
                if (i >= end) return false;
                PutWaveByte(d[i]);
            }
            m_HasWave = true;
            return true;
        }
        case 0x82: {
            int at = pos;
            // Given the start of the item rather than its value, with the item's end as the limit,
            // and a copy of pos so that pos itself is not handed over.
            ReceiveBedWarn(d, end, at);
            return true;
        }
        case 0x14:
        case 0x16:
        case 0x18:
        case 0x19:
        case 0x1A:
        case 0x1B:
        case 0x1C:
        case 0x1D:
        case 0x21:
        case 0x30:
        case 0x61:
        case 0x62:
            // Known tags without a use here. True lets the walk go on to the items behind them.
            return true;
        default:
            // Asked first because the hex text of a whole message is costly to build and would be
            // thrown away at other levels.
            if (m_Log->GetLevel() <= LOG_TRACE) {
                KV_LOG_TRACE("TBedDocument::UpdateParamValue", "paramType = %02x", tag);
                KV_LOG_TRACE("TBedDocument::UpdateParamValue", "bedNo = %d,,实时数据:%s", BedNo(),
                             BedDocHexText(d, msgLen, 512, true).c_str());
            }
            return false;
    }
}

// Counts records in a row with at least one valid FHR reading while the bed is not recording. A
// single record without one sets it back to 0; during a recording the number stands still.
void TBedDocument::UpdateOffLineValidCount() {
    if (m_Life.Recording()) return;
    bool valid = false;
    if (m_FhrCount >= 1 && m_FhrCount <= 3) {
        valid = IntakeValidFhr(m_CurFhr[0]) || (m_FhrCount >= 2 && IntakeValidFhr(m_CurFhr[1])) ||
                (m_FhrCount == 3 && IntakeValidFhr(m_CurFhr[2]));
    }
    m_OffLineDataValidCount = valid ? m_OffLineDataValidCount + 1 : 0;
}

// Takes a message holding only analgesia items: their number is at p + 3, and each has a tag, a
// length and a value. A refused frame does not change the result; false means another device type
// or a message cut short.
bool TBedDocument::ReceiveAnalgesiaData(const MemNode* msg, int p) {
    if (!msg || !msg->buffer || p < 0) return false;
    if ((m_DeviceType & 0xF0) != 0x40) return false;
    const std::uint8_t* d = msg->buffer;
    const int len = msg->use_size;
    if (p + 3 >= len) return false;
    m_HasAnalgesia = true;
    const int n = d[p + 3];
    int pos = p + 4;
    for (int i = 0; i < n; ++i) {
        if (pos + 1 >= len) return false;
        const int tag = d[pos];
        const int itemLen = d[pos + 1];
        if (tag == 0x10) ReadAnalgesiaFrame(d, len, pos + 2);
        // Stepping by the stated length also passes over tags that are not used here.
        pos += 2 + itemLen;
    }
    return true;
}

bool TBedDocument::UpdateAnalgesiaValue(const MemNode* msg, int a) {
    if (!msg || !msg->buffer) return false;
    return ReadAnalgesiaFrame(msg->buffer, msg->use_size, a);
}

// len: the first byte the frame may not reach.
bool TBedDocument::ReadAnalgesiaFrame(const std::uint8_t* d, int len, int a) {
    if (a < 0 || a + 1 >= len) return false;
    const int l = d[a + 1];
    // A frame is AA, a length, the command, its data and 55 at a + length + 1. With length 4 the
    // command is at a + 2, data at a + 3 and a + 4, and the 55 at a + 5.
    if (a + l + 1 >= len) return false;
    if (d[a] != 0xAA || d[a + l + 1] != 0x55) return false;
    if (a + 2 >= len) return false;
    // Counts each well-formed frame, whatever its command, while the last reported state is 1. A
    // frame that changes the state is thus counted by the state before it.
    if (m_AnalgesiaReport == 1) ++m_AnalgesiaRunFrames;
    const int command = d[a + 2];
    switch (command) {
        case 24:
            if (a + 8 >= len) return false;
            // The frame that announces another program only records the change; values are taken
            // from the next frame with the same program.
            if (d[a + 3] != m_AnalgesiaProgram) {
                m_AnalgesiaProgram = d[a + 3];
                m_AnalgesiaProgramChanged = true;
            } else {
                m_CurAnalgesia[0] = std::min<std::uint8_t>(d[a + 8], 100);
                m_CurAnalgesia[1] = std::min<std::uint8_t>(d[a + 4], 100);
                m_CurAnalgesia[2] = std::min<std::uint8_t>(d[a + 6], 100);
            }
            return true;
        case 55: {
            if (a + 3 >= len) return false;
            const int status = d[a + 3];
            m_AnalgesiaMode = static_cast<std::uint8_t>(status);
            // The loop values count as out of date until command 67 brings new ones.
            if (status == 1) m_AnalgesiaLoopValid = false;
            try {
                // Passing the status to the window may fail without harm to the frame: the mode is
                // already kept, and the failure is only logged.
                if (m_Owner && !m_Owner->PostOwnerMessage(WM_BED_ANALGESIA_STATUS, BedNo(), status))
                    KV_LOG_WARN(
                        "TBedDocument::ReadAnalgesiaFrame",
                        "bed %d: analgesia status %d was not passed on: the window's queue refused it",
                        BedNo(), status);
            } catch (const std::exception& e) {
                KV_LOG_WARN("TBedDocument::ReadAnalgesiaFrame",
                            "bed %d: analgesia status %d was not passed on: %s", BedNo(), status, e.what());
            }
            return true;
        }
        case 64:
            if (a + 5 >= len) return false;
            m_AnalgesiaReport = d[a + 3];
            m_AnalgesiaPaused = d[a + 3] == 2;
            // The changed flag is raised only by a different state, while the two parameters are
            // refreshed by each report.
            if (d[a + 3] != m_AnalgesiaState) {
                m_AnalgesiaState = d[a + 3];
                m_AnalgesiaChanged = true;
            }
            m_AnalgesiaStateParam[0] = d[a + 4];
            m_AnalgesiaStateParam[1] = d[a + 5];
            return true;
        case 67:
            if (a + 5 >= len) return false;
            m_AnalgesiaLoopValue[0] = d[a + 3];
            m_AnalgesiaLoopValue[1] = d[a + 4];
            m_AnalgesiaLoopValue[2] = d[a + 5];
            m_AnalgesiaLoopValid = true;
            return true;
        default:
            // An unknown command in a well-formed frame is accepted and has no effect of its own.
            return true;
    }
}

// Fills a node supplied by the caller; one with fewer than nine bytes is left unchanged. Points
// become whole minutes, so 1510 is sent as 20 and ReceiveAutoStopTime makes 1500 of it.
void TBedDocument::MakeAutoStopTimePacket(MemNode* buffer) {
    if (!buffer || !buffer->buffer || buffer->size < 9) return;
    const auto minutes = static_cast<std::uint32_t>(m_AutoStopCycles / 75);
    std::uint8_t* b = buffer->buffer;
    b[0] = 2;
    b[1] = 3;
    b[2] = 5;
    b[3] = BedNo();
    b[4] = 3;
    for (int i = 0; i < 4; ++i) b[5 + i] = static_cast<std::uint8_t>(minutes >> (8 * i));
    buffer->use_size = 9;
}
