#pragma once
// Message classes and commands of the client link (byte 0 and byte 1 of a
// client link message), as the clients and the server's client service use them.
#include <cstdint>

namespace ClientLinkCmd {
// Byte 0.
constexpr std::uint8_t kDeviceData = 1;
constexpr std::uint8_t kRequest = 2;

// Class 2, byte 1.
constexpr std::uint8_t kConfig = 1;  // 1 login, 2 configuration table, 3 beds on line, 5
constexpr std::uint8_t kPatient = 2;
constexpr std::uint8_t kBed = 3;
constexpr std::uint8_t kArchive = 4;
constexpr std::uint8_t kUsers = 5;
constexpr std::uint8_t kDictionary = 6;
constexpr std::uint8_t kReports = 7;
constexpr std::uint8_t kReportShow = 8;
constexpr std::uint8_t kStoppedRecord = 9;
constexpr std::uint8_t kParamRecords = 10;
constexpr std::uint8_t kParamDocument = 11;
constexpr std::uint8_t kFetalAlarm = 12;
constexpr std::uint8_t kFetalEvent = 13;
constexpr std::uint8_t kFetalMonitor = 14;
constexpr std::uint8_t kActions = 15;
constexpr std::uint8_t kDevices = 16;
constexpr std::uint8_t kDeviceGroups = 17;
constexpr std::uint8_t kEnergy = 18;
constexpr std::uint8_t kHeartbeat = 19;
constexpr std::uint8_t kHis = 20;
constexpr std::uint8_t kThreeAnalyse = 22;

// Class 2, command 1, byte 2.
constexpr std::uint8_t kLogin = 1;
constexpr std::uint8_t kConfigTable = 2;
constexpr std::uint8_t kBedsOnLine = 3;

// The version tag of login request and user reply.
constexpr std::uint8_t kVersionTag[3] = {15, 1, 1};
}  // namespace ClientLinkCmd
