// Alarm spans: monitor alarm blocks, the FHR limit check, opening,
// refreshing and closing document_warn rows.
#include <QString>
#include <QVariantList>
#include <algorithm>
#include <cstdio>
#include <exception>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uCritSec.h"
#include "uLog.h"

namespace {

// item21 matters for value 8 alone. An empty result means no alarm, because AddWarn ignores an
// empty name; the other name helpers here rely on the same rule.
const char* WarnFhrName(int value, bool item21) {
    switch (value) {
        case 1:
            return "fhr_high";
        case 2:
            return "fhr_low";
        case 4:
            return "fhr_disconnected";
        case 8:
            return item21 ? "fhr_disconnected" : "fhr_off";
        default:
            return "";
    }
}

// Values are compared whole, not bit by bit: 0x18 is a code of its own and does not also report
// 0x08 or 0x10.
const char* WarnTempName(int value) {
    switch (value) {
        case 1:
            return "temp_high";
        case 2:
            return "temp_low";
        case 8:
            return "temp_disconnected";
        case 0x10:
            return "temp_pass_low";
        case 0x18:
            return "temp_pass_high";
        default:
            return "";
    }
}

const char* WarnNibpStatusName(int value) {
    switch (value) {
        case 2:
            return "nibp_fail";
        case 6:
            return "nibp_loose";
        case 7:
            return "nibp_air_leak";
        case 8:
            return "nibp_pressure_wrong";
        case 9:
            return "nibp_signal_weak";
        case 10:
            return "nibp_over_range";
        case 11:
            return "nibp_over_movement";
        case 12:
            return "nibp_high";
        case 13:
            return "nibp_signal_full";
        case 14:
            return "nibp_gas_leak";
        case 15:
            return "nibp_system_fail";
        case 19:
            return "nibp_overtime";
        case 20:
            return "nibp_wrong_type";
        default:
            return "";
    }
}

// Values 1 and 2 are tested first, then the optional third code. The default thirdValue of -1
// can't equal a byte from the message (0 to 255), so callers with two names never reach third.
const char* WarnHighLow(int value, const char* high, const char* low, const char* third = "",
                        int thirdValue = -1) {
    if (value == 1) return high;
    if (value == 2) return low;
    if (value == thirdValue) return third;
    return "";
}

// "hh:nn:ss"; a span of a day or more keeps its real hours.
QString WarnSpanText(int seconds) {
    // 3725 seconds gives "01:02:05" and 90000 gives "25:00:00", since the hours are not wrapped at
    // 24.
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return QString::fromLatin1(text);
}

}  // namespace

// Walks one alarm block: a four-byte header whose last byte is the item count, then items of id,
// length and values. position is the caller's cursor and moves as bytes are consumed, so on
// success it stands behind the last byte read. False means not recording or a block that ends too
// early; alarms raised before the short item stay raised.
bool TBedDocument::ReceiveBedWarn(const std::uint8_t* data, int count, int& position) {
    if (!m_Life.Recording()) return false;
    // The whole header must be there: at position 0, a count of 4 passes and a count of 3 is
    // refused. position is not moved in that case.
    if (!data || position < 0 || position + 3 >= count) return false;
    try {
        const int n = data[position + 3];
        position += 4;
        auto add = [this](int channel, const char* name, const QString& column) {
            AddWarn(channel, QString::fromLatin1(name), column);
        };
        for (int i = 0; i < n; ++i) {
            if (position + 1 >= count) return false;
            const int id = data[position];
            // length is used to tell which optional trailing values an item carries; the mandatory
            // ones are checked with fixed.
            const int length = data[position + 1];
            position += 2;
            // fixed(k): the next k bytes must be there; they are consumed.
            auto fixed = [&](int k) { return position + k - 1 < count; };
            switch (id) {
                case 0x11:
                    if (!fixed(4)) return false;
                    // Item 0x11 only stores the two status bytes and raises no alarm; its other
                    // two bytes are skipped.
                    m_DeviceStatus1 = data[position];
                    m_DeviceStatus2 = data[position + 1];
                    position += 4;
                    break;
                case 0x20:
                case 0x21: {
                    if (!fixed(2)) return false;
                    const int flag = data[position];
                    // -1 marks a value the item did not carry, so the loop below passes over that
                    // channel.
                    int values[3] = {data[position + 1], -1, -1};
                    position += 2;
                    // length counts the flag and the first value, so 3 adds a second value and 4 a
                    // third. Flag 1 with values 1, 2, 0 raises fhr_high on channel 1 and fhr_low
                    // on channel 2; the 0 has no name and raises nothing.
                    if (length > 2) {
                        if (position >= count) return false;
                        values[1] = data[position++];
                    }
                    if (length > 3) {
                        if (position >= count) return false;
                        values[2] = data[position++];
                    }
                    // The flag is tested only after the values are consumed, so position reaches
                    // the next item even when the alarms are switched off.
                    if (flag & 1)
                        for (int c = 0; c < 3; ++c)
                            if (values[c] >= 0) add(c + 1, WarnFhrName(values[c], id == 0x21), m_TextFhr[c]);
                    break;
                }
                case 0x22:
                case 0x23: {
                    if (!fixed(3)) return false;
                    const int flag = data[position];
                    const int u1 = data[position + 1];
                    const int u2 = data[position + 2];
                    int u3 = -1;
                    position += 3;
                    if (length > 3) {
                        if (position >= count) return false;
                        u3 = data[position++];
                    }
                    const char* name = id == 0x22 ? "detector_off" : "detector_poweroff";
                    if (flag & 1) {
                        if (u1 == 1) add(1, name, m_TextFhr[0]);
                        // The second value is filed under channel 1 as well, with m_TextToco as
                        // its column text; the third value belongs to channel 2.
                        if (u2 == 1) add(1, name, m_TextToco);
                        if (u3 == 1) add(2, name, m_TextFhr[1]);
                    }
                    break;
                }
                case 0x31: {
                    if (!fixed(3)) return false;
                    const int flag = data[position];
                    const int leads = data[position + 1];
                    const int hr = data[position + 2];
                    position += 3;
                    // Here the whole byte must equal 1, unlike the items above, which test bit 0
                    // only.
                    if (flag == 1) {
                        static const char* const kLeads[8] = {"ecg_ra_disconnected", "ecg_la_disconnected",
                                                              "ecg_lr_disconnected", "ecg_ll_disconnected",
                                                              "ecg_1v_disconnected", "ecg_1i_polarization",
                                                              "ecg_ii_polarization", "ecg_1v_polarization"};
                        // Reports one lead alarm per item, the highest bit set: leads 0x05 raises
                        // ecg_lr_disconnected for bit 2 and leaves bit 0 unreported.
                        for (int bit = 7; bit >= 0; --bit)
                            if (leads & (1 << bit)) {
                                add(1, kLeads[bit], QString());
                                break;
                            }
                        // Raised in addition to a lead alarm; a heart rate code without a name
                        // adds nothing.
                        add(1, WarnHighLow(hr, "ecg_high", "ecg_low", "ecg_stop", 4), QString());
                    }
                    break;
                }
                case 0x32: {
                    if (!fixed(4)) return false;
                    const int flag = data[position];
                    const int seconds = data[position + 1];
                    const int kind = data[position + 2];
                    const int rr = data[position + 3];
                    position += 4;
                    if (flag == 1) {
                        // Needs both the code 8 and a nonzero duration, because the duration
                        // becomes part of the alarm's column text.
                        if (seconds > 0 && kind == 8)
                            add(1, "resp_asphyxiation", m_TextTime + QString::number(seconds) + m_TextSecond);
                        add(1, WarnHighLow(rr, "resp_high", "resp_low", "resp_disconnected", 4), QString());
                    }
                    break;
                }
                case 0x33: {
                    if (!fixed(5)) return false;
                    const int flag = data[position];
                    const int s1 = data[position + 1], s2 = data[position + 2];
                    const int p1 = data[position + 3], p2 = data[position + 4];
                    position += 5;
                    if (flag == 1) {
                        // s1 and p1 switch their alarm on, s2 and p2 choose its name, so
                        // saturation and pulse can each raise one from the same item.
                        if (s1 == 1)
                            add(1, WarnHighLow(s2, "spo2_high", "spo2_low", "spo2_disconnected", 8),
                                QString());
                        if (p1 == 1) {
                            const char* name =
                                WarnHighLow(p2, "spo2_pulse_high", "spo2_pulse_low", "spo2_search", 4);
                            // WarnHighLow takes just one extra code and returns an empty name for
                            // 0x10, so this fourth code is filled in afterwards.
                            if (p2 == 0x10) name = "spo2_serch_overtime";
                            add(1, name, QString());
                        }
                    }
                    break;
                }
                case 0x34: {
                    if (!fixed(2)) return false;
                    const int f1 = data[position], t1 = data[position + 1];
                    position += 2;
                    // Zeros keep the second sensor silent when the item carries one pair only.
                    int f2 = 0, t2 = 0;
                    if (length == 4) {
                        if (position >= count) return false;
                        f2 = data[position++];
                        if (position >= count) return false;
                        t2 = data[position++];
                    }
                    if (f1 == 1) add(1, WarnTempName(t1), m_TextTemp[0]);
                    if (f2 == 1) add(2, WarnTempName(t2), m_TextTemp[1]);
                    break;
                }
                case 0x35: {
                    if (!fixed(6)) return false;
                    const int flags = data[position];
                    const int status = data[position + 1], pressure = data[position + 2];
                    const int sbp = data[position + 3], dbp = data[position + 4], mbp = data[position + 5];
                    position += 6;
                    // Each bit enables its own group. With flags 0x06, sbp 1 and dbp 2,
                    // nibp_sbp_high and nibp_dbp_low are raised, while status, pressure and mbp
                    // are ignored.
                    if (flags & 0x01) {
                        add(1, WarnNibpStatusName(status), QString());
                        const char* name = pressure == 0x81   ? "nibp_over_press"
                                           : pressure == 0x82 ? "nibp_press_overtime"
                                           : pressure == 0x83 ? "nibp_wrong_five"
                                                              : "";
                        add(1, name, QString());
                    }
                    if (flags & 0x02) add(1, WarnHighLow(sbp, "nibp_sbp_high", "nibp_sbp_low"), QString());
                    if (flags & 0x04) add(1, WarnHighLow(dbp, "nibp_dbp_high", "nibp_dbp_low"), QString());
                    if (flags & 0x08) add(1, WarnHighLow(mbp, "nibp_mbp_high", "nibp_mbp_low"), QString());
                    break;
                }
                default:
                    break;
            }
        }
        return true;
    } catch (const std::exception& e) {
        // Relayed all the same: the clients raise the alarms from the message itself.
        KV_LOG_WARN("TBedDocument::ReceiveBedWarn", "bed %d: the rest of an alarm message was not read: %s",
                    BedNo(), e.what());
        return true;
    }
}

// Returns false for an empty name alone. An alarm that is already running, or one whose row could
// not be written, still gives true.
bool TBedDocument::AddWarn(int channel, const QString& name, const QString& column) {
    if (name.isEmpty()) return false;
    KV_AUTOLOCK(m_DataLock.get());
    TWarnEntry entry;
    // Raise decides whether this is a new span and supplies the level, type and info used below.
    // Any other answer than New must not append a second row.
    if (m_Alarms.Raise(channel, name, column, m_TextUnknownWarn, entry) != TBedAlarms::TRaise::New)
        return true;
    try {
        // Without a usable dataset no row is written, but the alarm is still opened below.
        if (DataSetUsable(CdsDocumentWarn())) {
            TClientDataSet* ds = CdsDocumentWarn();
            const int begin = m_Channels.WritePos();
            ds->Append();
            ds->FieldByName(QStringLiteral("doc_id"))->SetAsString(m_DocId);
            ds->FieldByName(QStringLiteral("fhr_no"))->SetAsInteger(channel);
            ds->FieldByName(QStringLiteral("doc_pos_begin"))->SetAsInteger(begin);
            // A provisional end two positions after the begin; CloseWarn replaces it with the real
            // one.
            ds->FieldByName(QStringLiteral("doc_pos_end"))->SetAsInteger(begin + 2);
            ds->FieldByName(QStringLiteral("begin_time"))->SetAsDateTime(NowDateTime());
            ds->FieldByName(QStringLiteral("warn_level"))->SetAsInteger(entry.Level);
            ds->FieldByName(QStringLiteral("warn_sysid"))->SetAsString(name);
            ds->FieldByName(QStringLiteral("warn_type"))->SetAsString(entry.Type);
            ds->FieldByName(QStringLiteral("warn_info"))->SetAsString(entry.Info);
            // "0" marks the row as still open. CloseWarn searches for exactly this text, so the
            // two must stay in step.
            ds->FieldByName(QStringLiteral("span_time"))->SetAsString(QStringLiteral("0"));
            ds->Post();
        }
    } catch (const std::exception& e) {
        KV_LOG_WARN("TBedDocument::AddWarn", "bed %d: alarm %s was not kept in the record: %s", BedNo(),
                    name.toUtf8().constData(), e.what());
        // Drops the half-filled row, so that the next Append does not start with this one pending.
        if (CdsDocumentWarn()) CdsDocumentWarn()->Cancel();
    }
    // Stands outside the try block so that the alarm is tracked even when its row failed;
    // otherwise it would not be opened at all.
    m_Alarms.Open(channel, name, entry);
    return true;
}

// Checks the newest stored point of each FHR channel. The lock is held throughout and AddWarn
// takes it again, so m_DataLock must allow re-entry by the same thread.
void TBedDocument::CheckFhrWarn() {
    KV_AUTOLOCK(m_DataLock.get());
    // The write position is one past the newest point; with nothing stored yet this gives -1 and
    // there is nothing to check.
    const int last = m_Channels.WritePos() - 1;
    if (last < 0) return;
    // At most three channels, the number of FHR texts and channel numbers this file works with.
    const int channels = std::min(FhrCount(), 3);
    for (int c = 0; c < channels; ++c) {
        const QString name = m_Alarms.CheckFhr(c, m_Channels.Point(kChannelFhr1 + c, last));
        // CheckFhr counts channels from 0, whereas alarms and the fhr_no column count from 1.
        if (!name.isEmpty()) AddWarn(c + 1, name, m_TextFhr[c]);
    }
}

// Age picks the alarms that have run out, told whether the write position is odd, and each key it
// returns has its row closed here.
void TBedDocument::AgeWarns() {
    KV_AUTOLOCK(m_DataLock.get());
    for (const QString& key : m_Alarms.Age(m_Channels.WritePos() % 2 != 0)) CloseWarn(key);
}

// Finishes the open row of one alarm with its span and end position. It touches the dataset only;
// m_Alarms has already given up the key through Age or CloseAll.
void TBedDocument::CloseWarn(const QString& key) {
    KV_AUTOLOCK(m_DataLock.get());
    if (!DataSetUsable(CdsDocumentWarn()) || key.isEmpty()) return;
    try {
        TClientDataSet* ds = CdsDocumentWarn();
        // The key is one channel digit followed by the alarm name: "1fhr_high" looks for fhr_no 1
        // and warn_sysid fhr_high. A channel of two digits would be split wrongly.
        const QVariantList values{key.left(1).toInt(), key.mid(1), QStringLiteral("0")};
        // Earlier spans of the same alarm carry a time instead of "0" and are not matched. Finding
        // no row is normal when AddWarn could not write one.
        if (!ds->Locate(QStringLiteral("fhr_no;warn_sysid;span_time"), values)) return;
        const int now = m_Channels.WritePos();
        const int begin = ds->FieldByName(QStringLiteral("doc_pos_begin"))->AsInteger();
        // One position stands for 800 ms: from 100 to 175 is 75 positions, so 60 seconds and
        // "00:01:00". The division drops fractions, so a single position gives 0.
        const int seconds = (now - begin) * 800 / 1000;
        ds->Edit();
        // A write position behind the begin counts as zero seconds. Even that is written as
        // "00:00:00", which differs from "0", so the row no longer counts as open.
        ds->FieldByName(QStringLiteral("span_time"))->SetAsString(WarnSpanText(seconds < 0 ? 0 : seconds));
        ds->FieldByName(QStringLiteral("doc_pos_end"))->SetAsInteger(now);
        ds->Post();
    } catch (const std::exception& e) {
        // Abandons the edit; a row that was not posted keeps its "0" and its provisional end.
        if (CdsDocumentWarn()) CdsDocumentWarn()->Cancel();
        KV_LOG_ERROR("TBedDocument::CloseWarn", "%s", e.what());
    }
}

// Ends every alarm still tracked, writing each row through CloseWarn with the current write
// position as its end.
void TBedDocument::CloseAllWarns() {
    KV_AUTOLOCK(m_DataLock.get());
    for (const QString& key : m_Alarms.CloseAll()) CloseWarn(key);
}
