#pragma once
// The restart schedule of the server and the computer as the startup_config
// table holds it, and the rules that decide when either is due. Values stay
// texts as stored: a rule whose value is no number (or no time) is off.
#include <QDateTime>
#include <cstdint>
#include <functional>
#include <string>

class TDataBasePool;

struct TRestartSettings {
    std::string Interval = "0", condition = "0", Circle = "0";
    std::string restartTime;
    std::string restartMode = "0";
    std::string AutostartMoitor = "0";
    std::string IntervalSys = "0", conditionSys = "0", CircleSys = "0";
    std::string restartSysTime;
    std::string restartSysMode = "0";
};

// Overwrites the fields that have a row in startup_config (the last row of a
// definition wins); the others stay. False (fields untouched) when the table
// cannot be read.
[[nodiscard]] bool LoadRestartSettings(TDataBasePool& pool, TRestartSettings& settings);
// Updates the ten rows of the restart page (never inserts); true only when
// every statement ran.
[[nodiscard]] bool SaveRestartSettings(TDataBasePool& pool, const TRestartSettings& settings);
// Sets the row startupTime to `time` as "yyyy-MM-dd HH:mm:ss".
[[nodiscard]] bool SaveStartupTime(TDataBasePool& pool, const QDateTime& time);

// What the rules are evaluated against.
struct TRestartFacts {
    QDateTime Now;
    QDateTime StartTime;        // the watchdog's first check
    std::int64_t UptimeMs = 0;  // since the computer started
    int BedsOnLine = 0;
};

// Called with the setting's name when its value is no number or time.
using TSettingComplaint = std::function<void(const char* name, const std::string& value)>;

// A whole number, or false (with the complaint) for anything else, empty included.
bool RestartNumber(const char* name, const std::string& text, long& value, const TSettingComplaint& complain);
// Seconds of the day of a "HH:mm:ss" text, optionally preceded by a date and a space.
bool RestartTimeOfDay(const char* name, const std::string& text, int& seconds,
                      const TSettingComplaint& complain);
// True during the minute that follows the set time of day.
bool InRestartMinute(const QDateTime& now, int setSecondsOfDay);

bool RebootRuleHolds(const TRestartSettings& s, const TRestartFacts& f, const TSettingComplaint& complain);
bool RestartRuleHolds(const TRestartSettings& s, const TRestartFacts& f, const TSettingComplaint& complain);
