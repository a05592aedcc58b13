/*
 * Builds the monitor messages, reply messages and datasets that tests feed to the client. A
 * monitor message starts as a zero-filled buffer of its full length with a common head, and its
 * builder then writes values at fixed offsets. The datasets all come from one table builder, which
 * takes columns and rows. A table reply is a short header followed by a dataset in packed form. No
 * state is kept between calls.
 */
#include "uParamMessages.h"

#include <cstring>
#include <tuple>

#include "uCommon.h"
#include "uDataSetStream.h"
#include "uMemoryStream.h"

namespace {

// length counts the whole message, head included, and must be at least 10 because bytes up to
// index 9 are written unchecked. Bytes no builder sets stay zero. The bed keeps its low 8 bits, so
// 256 would become 0.
TParamBytes ParamHead(int bed, int kind, int sub, int length) {
    TParamBytes m(static_cast<size_t>(length), 0);
    m[0] = 1;
    m[1] = 6;
    m[4] = static_cast<std::uint8_t>(bed);
    m[8] = static_cast<std::uint8_t>(kind);
    m[9] = static_cast<std::uint8_t>(sub);
    return m;
}

// Writes the low byte first: 375 is 0x0177 and goes out as 77 01. Bits above the sixteenth are
// dropped, and -1 becomes FF FF. The caller makes sure that at + 1 is inside the message.
void ParamPut16(TParamBytes& m, int at, int v) {
    m[static_cast<size_t>(at)] = static_cast<std::uint8_t>(v & 0xFF);
    m[static_cast<size_t>(at + 1)] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

TParamBytes ParamPacked(const TClientDataSet& table) {
    TMemoryStream stream;
    SaveToPackedStream(table, stream);
    // Copied out because the stream's memory ends with this function.
    return TParamBytes(stream.Memory(), stream.Memory() + stream.Size());
}

}  // namespace

TParamBytes ParamEcgMessage(int bed, const TEcgItem& item) {
    // The last byte written is the apnea flag at 936, hence 937 bytes.
    TParamBytes m = ParamHead(bed, 20, 0, 937);
    // The three channel blocks start at 10, 266 and 522, so the last ends at 777, right before the
    // respiration block. That one fills 778 to 905 and HR follows at 906.
    for (int c = 0; c < 3; ++c) std::memset(m.data() + 10 + c * 256, item.Ecg[c], 256);
    std::memset(m.data() + 778, item.Resp, 128);
    ParamPut16(m, 906, item.HR);
    ParamPut16(m, 908, item.RR);
    // Leads take 924 to 926 and gains 927 to 929. The bytes from 910 to 923 are left zero.
    for (int c = 0; c < 3; ++c) {
        m[static_cast<size_t>(924 + c)] = item.Leads[c];
        m[static_cast<size_t>(927 + c)] = item.Gains[c];
    }
    m[934] = item.RespGain;
    m[936] = item.Apnea ? 1 : 0;
    return m;
}

TParamBytes ParamSpO2Message(int bed, int spo2, int pr, std::uint8_t pleth) {
    // 10 head bytes, 256 samples and two 16-bit values make 270.
    TParamBytes m = ParamHead(bed, 21, 0, 270);
    std::memset(m.data() + 10, pleth, 256);
    ParamPut16(m, 266, spo2);
    ParamPut16(m, 268, pr);
    return m;
}

TParamBytes ParamNibpMessage(int bed, int year, int month, int day, int hour, int minute, int second, int sbp,
                             int dbp, int mbp) {
    // The year takes 10 and 11, the five single bytes 12 to 16, and the three pressures 17 to 22,
    // which makes 23. The year 2024 is 0x07E8 and is stored as E8 07.
    TParamBytes m = ParamHead(bed, 22, 0, 23);
    ParamPut16(m, 10, year);
    m[12] = static_cast<std::uint8_t>(month);
    m[13] = static_cast<std::uint8_t>(day);
    m[14] = static_cast<std::uint8_t>(hour);
    m[15] = static_cast<std::uint8_t>(minute);
    m[16] = static_cast<std::uint8_t>(second);
    ParamPut16(m, 17, sbp);
    ParamPut16(m, 19, dbp);
    ParamPut16(m, 21, mbp);
    return m;
}

TParamBytes ParamTempMessage(int bed, float celsius, std::uint8_t sub) {
    TParamBytes m = ParamHead(bed, 23, sub, 14);
    // Copies the float's four bytes in the machine's own order. On a little-endian machine 36.5 is
    // stored as 00 00 12 42.
    std::memcpy(m.data() + 10, &celsius, 4);
    return m;
}

std::unique_ptr<TClientDataSet> ParamTable(const std::vector<std::pair<const char*, TFieldType>>& columns,
                                           const std::vector<std::vector<QVariant>>& rows) {
    auto ds = std::make_unique<TClientDataSet>();
    for (const auto& [name, type] : columns) ds->FieldDefs().Add(name, type, type == ftString ? 64 : 0);
    ds->CreateDataSet();
    for (const auto& row : rows) {
        ds->Append();
        // Values go in by position, not by name. A row may be shorter than the column list, which
        // leaves the remaining fields unset, but must not be longer.
        for (size_t i = 0; i < row.size(); ++i) ds->Fields(static_cast<int>(i))->SetAsVariant(row[i]);
        ds->Post();
    }
    // Folds the appended rows into the base data, so they count as loaded rows and not as pending
    // inserts.
    ds->MergeChangeLog();
    return ds;
}

std::unique_ptr<TClientDataSet> ParamDicWarn(
    const std::vector<std::tuple<const char*, int, const char*, const char*, int>>& rows) {
    // Each row is put in the order of the columns listed below, since ParamTable matches by
    // position. Changing one order means changing the other.
    std::vector<std::vector<QVariant>> values;
    for (const auto& [id, value, type, info, level] : rows)
        values.push_back(
            {QString::fromUtf8(id), value, QString::fromUtf8(type), QString::fromUtf8(info), level});
    return ParamTable({{"sys_id", ftString},
                       {"warn_value", ftInteger},
                       {"warn_type", ftString},
                       {"warn_info", ftString},
                       {"warn_level", ftInteger}},
                      values);
}

std::unique_ptr<TClientDataSet> ParamDefaultDicWarn() {
    // Only the high and low rows carry a limit; the disconnected and apnea rows hold 0.
    return ParamDicWarn({{"hr_high", 120, "心率报警", "心率过高", 3},
                         {"hr_low", 50, "心率报警", "心率过低", 3},
                         {"hr_disconnected", 0, "心率报警", "心率信号丢失", 1},
                         {"spo2_high", 100, "血氧报警", "血氧过高", 2},
                         {"spo2_low", 90, "血氧报警", "血氧过低", 2},
                         {"spo2_disconnected", 0, "血氧报警", "血氧探头脱落", 1},
                         {"rr_high", 30, "呼吸报警", "呼吸率过高", 2},
                         {"rr_low", 8, "呼吸报警", "呼吸率过低", 2},
                         {"rr_disconnected", 0, "呼吸报警", "呼吸信号丢失", 1},
                         {"temp_high", 375, "体温报警", "体温过高", 2},
                         {"temp_low", 350, "体温报警", "体温过低", 2},
                         {"temp_disconnected", 0, "体温报警", "体温探头脱落", 1},
                         {"apnea", 0, "呼吸报警", "窒息", 3},
                         {"machine_disconnected", 0, "设备报警", "监护仪断开", 2}});
}

std::unique_ptr<TClientDataSet> ParamDocumentTable(const QString& docId, const QString& pId) {
    // Comes with one row already in it, with the two ids from the caller and fixed values for the
    // rest.
    return ParamTable({{"doc_id", ftString},
                       {"p_id", ftString},
                       {"name", ftString},
                       {"bed_no", ftString},
                       {"monitor_dots", ftInteger}},
                      {{docId, pId, QStringLiteral("王芳"), QStringLiteral("12"), 0}});
}

std::unique_ptr<TClientDataSet> ParamDataTable() {
    return ParamTable(
        {{"doc_id", ftString}, {"data_type", ftInteger}, {"order_no", ftInteger}, {"doc_data", ftBlob}});
}

std::unique_ptr<TClientDataSet> ParamBpTable() {
    return ParamTable({{"doc_id", ftString},
                       {"local_time", ftDateTime},
                       {"doc_pos", ftInteger},
                       {"sbp", ftInteger},
                       {"dbp", ftInteger},
                       {"mbp", ftInteger}});
}

std::unique_ptr<TClientDataSet> ParamWarnTable() {
    // Positions are integers, but span_time is a text column, so a duration goes in as formatted
    // text.
    return ParamTable({{"doc_id", ftString},
                       {"doc_pos_begin", ftInteger},
                       {"doc_pos_end", ftInteger},
                       {"begin_time", ftDateTime},
                       {"warn_level", ftInteger},
                       {"warn_sysid", ftString},
                       {"warn_type", ftString},
                       {"warn_info", ftString},
                       {"span_time", ftString}});
}

TParamBytes ParamTableReply(int bed, int tableId, const TClientDataSet& table) {
    // The stream begins at index 5. Bed 3 and table 102 give the header 2, 11, 1, 3, 102.
    TParamBytes m{2, 11, 1, static_cast<std::uint8_t>(bed), static_cast<std::uint8_t>(tableId)};
    const TParamBytes packed = ParamPacked(table);
    m.insert(m.end(), packed.begin(), packed.end());
    return m;
}

TParamBytes ParamConfigReply(int tableId, const TClientDataSet& table) {
    // Has no bed byte, so the stream begins at index 4, one earlier than in ParamTableReply.
    TParamBytes m{2, 1, 2, static_cast<std::uint8_t>(tableId)};
    const TParamBytes packed = ParamPacked(table);
    m.insert(m.end(), packed.begin(), packed.end());
    return m;
}

TParamBytes ParamHistoryReply(int bed, const TParamBytes& header) {
    TMemoryStream stream;
    stream.Write(header.data(), static_cast<int>(header.size()));
    // Compresses the stream in place, so the size for the message can be read only after this
    // call.
    CompressStream(&stream, 1);
    TParamBytes m(static_cast<size_t>(stream.Size()) + 4);
    m[0] = 2;
    m[1] = 11;
    m[2] = 4;
    m[3] = static_cast<std::uint8_t>(bed);
    std::memcpy(m.data() + 4, stream.Memory(), static_cast<size_t>(stream.Size()));
    return m;
}
