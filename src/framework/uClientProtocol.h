#pragma once
// The numbers of the client protocol, shared by the server, the client and
// the scripted client. A message starts [class, command, sub-command, ...];
// a reply starts with the leading bytes of its request.
#include <cstdint>
#include <type_traits>

// Byte 0.
enum class TClientClass : std::uint8_t {
    Relayed = 1,  // sent by the server on its own: bedside data and notices
    Request = 2,  // a request or its reply
};

// Byte 1 of a relayed message [1, sub-command, ...].
enum class TRelayedSub : std::uint8_t {
    RealData = 1,           // real-time points of a bed
    BedWarn = 3,            // [1, 3, unit message]: a bed's alarms
    UnitReply = 4,          // [1, 4, unit message]: a bedside unit's reply
    AnalgesiaData = 5,      // [1, 5, unit message]: analgesia values
    ParamData = 6,          // multi-parameter values
    BedStatus = 113,        // [1, 113, bed, online, analgesia]
    HistoryBlock = 116,     // [1, 116, bed, items, offset u32, length u32, ...]
    RecordPosition = 117,   // [1, 117, bed, new record, device type, ...]
    ReportRequest = 118,    // a report a bedside unit asks to print
    ParamStatus = 129,      // multi-parameter status
    AnalgesiaPaused = 146,  // [1, 146, bed]
};

// Byte 1 of a request.
enum class TClientCommand : std::uint8_t {
    Session = 1,              // TSessionSub
    PatientInfo = 2,          // TPatientInfoSub
    Document = 3,             // TDocumentSub
    Record = 4,               // TRecordSub
    UserManager = 5,          // TTableSub
    Dictionary = 6,           // TTableSub; a save of sys_config reloads it in the server
    ReportDesign = 7,         // TReportSub
    ReportRun = 8,            // TReportSub
    MonitorData = 9,          // TMonitorDataSub
    MultiParam = 10,          // not served
    MultiParamData = 11,      // not served
    FetalAlarmConfig = 12,    // TTableSub, as Dictionary
    FetalEventConfig = 13,    // TTableSub, as Dictionary
    FetalMonitorConfig = 14,  // TTableSub, as Dictionary
    MaintainAction = 15,      // TTableSub
    MaintainDevice = 16,      // TTableSub
    MaintainGroup = 17,       // TTableSub
    Analgesia = 18,           // TAnalgesiaSub
    Heartbeat = 19,           // [2, 19], echoed unchanged
    WebService = 20,          // report upload and HIS queries
    ThreeAnalyse = 22,        // saved three-category assessments, any sub-command
    DocumentInfo = 115,       // document information sent by a client
};

enum class TSessionSub : std::uint8_t { Login = 1, GetData = 2, OnlineBeds = 3, AddLog = 4, Ignored = 5 };
enum class TPatientInfoSub : std::uint8_t { DocInfo = 1, PatientSearch = 2, TableGet = 3, TimesDecrease = 4 };
enum class TDocumentSub : std::uint8_t {
    Get = 1,
    Save = 2,
    NewId = 3,
    Refresh = 4,
    BedCommand = 5,  // TBedCommand in byte 4
    AlterInfo = 9,
};
enum class TRecordSub : std::uint8_t {
    Query = 1,
    TableSave = 2,
    RecordTableGet = 3,
    PatientQuery = 4,
    MonthCount = 5
};
enum class TTableSub : std::uint8_t { Get = 1, Save = 2, NewId = 3 };
enum class TReportSub : std::uint8_t { TableGet = 1, TableSave = 2, QueryRun = 3, WholeTable = 4 };
enum class TMonitorDataSub : std::uint8_t { Get = 1, Save = 2 };
enum class TAnalgesiaSub : std::uint8_t { Command = 1, EnergyConfig = 2 };

// Byte 4 of [2, 3, 5, bed, command, flag, ...]: the bed monitoring commands.
enum class TBedCommand : std::uint8_t {
    Stop = 0,
    Start = 1,
    MachineData = 2,
    SendAutoStop = 3,
    SetAutoStop = 4,
    AnalgesiaEnd = 5,
    AnalgesiaStart = 6,
    AnalgesiaPause = 7,
    Init = 8,
    ChangeBed = 10,
    FreeBedList = 11,
};

// The version tag after [2, 1, 1] in the login request and the user reply.
inline constexpr std::uint8_t kClientVersionTag[3] = {15, 1, 1};

// The byte of a protocol number.
template <typename E>
requires std::is_enum_v<E>
constexpr std::uint8_t ProtocolByte(E value) {
    return static_cast<std::uint8_t>(value);
}
