#pragma once
// The multi-parameter monitor's messages [1,6] built by hand, and the tables
// of its replies [2,11] and of the alarm dictionary (table 106).
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "uClientDataSet.h"

using TParamBytes = std::vector<std::uint8_t>;

struct TEcgItem {
    int HR = 80;
    int RR = 18;
    std::uint8_t Ecg[3] = {128, 128, 128};  // every sample of each channel
    std::uint8_t Resp = 128;
    std::uint8_t Leads[3] = {1, 2, 3};
    std::uint8_t Gains[3] = {2, 3, 1};
    std::uint8_t RespGain = 1;
    bool Apnea = false;
};

// [1,6,0,0,bed,0,0,0,kind,sub,data]
TParamBytes ParamEcgMessage(int bed, const TEcgItem& item);
TParamBytes ParamSpO2Message(int bed, int spo2, int pr, std::uint8_t pleth = 64);
TParamBytes ParamNibpMessage(int bed, int year, int month, int day, int hour, int minute, int second, int sbp,
                             int dbp, int mbp);
TParamBytes ParamTempMessage(int bed, float celsius, std::uint8_t sub = 3);

// A dataset of the columns and rows given (text columns 64 wide).
std::unique_ptr<TClientDataSet> ParamTable(const std::vector<std::pair<const char*, TFieldType>>& columns,
                                           const std::vector<std::vector<QVariant>>& rows = {});
// param_dic_warn rows: sys_id, warn_value, warn_type, warn_info, warn_level.
std::unique_ptr<TClientDataSet> ParamDicWarn(
    const std::vector<std::tuple<const char*, int, const char*, const char*, int>>& rows);
// The usual limits: hr 120/50, spo2 100/90, rr 30/8, temp 375/350, and
// levels for their keys.
std::unique_ptr<TClientDataSet> ParamDefaultDicWarn();
// Empty tables with the columns of 101, 102, 103 and 107.
std::unique_ptr<TClientDataSet> ParamDocumentTable(const QString& docId = QStringLiteral("0"),
                                                   const QString& pId = QStringLiteral("0"));
std::unique_ptr<TClientDataSet> ParamDataTable();
std::unique_ptr<TClientDataSet> ParamBpTable();
std::unique_ptr<TClientDataSet> ParamWarnTable();
// [2,11,1,bed,table] + packed stream, and [2,1,2,table] + packed stream.
TParamBytes ParamTableReply(int bed, int tableId, const TClientDataSet& table);
TParamBytes ParamConfigReply(int tableId, const TClientDataSet& table);
// [2,11,4,bed] + the packed header.
TParamBytes ParamHistoryReply(int bed, const TParamBytes& header);
