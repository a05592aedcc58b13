/*
 * Moves the restart schedule between the startup_config table and TRestartSettings, and decides
 * from it whether a restart or reboot is due. Loading and saving share one list that ties a row's
 * name to its field. The values stay texts until a rule runs; the rule parses what its mode needs,
 * and a text that fails to parse makes that condition false. The rules keep no state, so calls
 * repeated within a due minute answer true again.
 */
#include "uRestartSettings.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "uDataBasePool.h"
#include "uLog.h"

namespace {

// 24 h * 3600 s * 1000 ms. Dividing by it drops the part day: 47 hours count as 1 day.
constexpr std::int64_t kRestartDayMs = 86'400'000;

using TRestartField = std::pair<const char*, std::string TRestartSettings::*>;
// The names are compared exactly with the table's definitions, so their spelling must stay as
// stored. The array size must follow the entries: one too many leaves a null name at the end.
const std::array<TRestartField, 11> kRestartFields{{
    {"Interval", &TRestartSettings::Interval},
    {"condition", &TRestartSettings::condition},
    {"Circle", &TRestartSettings::Circle},
    {"restartTime", &TRestartSettings::restartTime},
    {"restartMode", &TRestartSettings::restartMode},
    {"AutostartMoitor", &TRestartSettings::AutostartMoitor},
    {"IntervalSys", &TRestartSettings::IntervalSys},
    {"conditionSys", &TRestartSettings::conditionSys},
    {"CircleSys", &TRestartSettings::CircleSys},
    {"restartSysTime", &TRestartSettings::restartSysTime},
    {"restartSysMode", &TRestartSettings::restartSysMode},
}};

// Cuts blanks and tabs at both ends; a text of nothing else becomes empty, which both parsers
// refuse.
std::string TrimmedRestartText(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool LoadRestartSettings(TDataBasePool& pool, TRestartSettings& settings) {
    std::string sql = "SELECT definition, `value` FROM startup_config WHERE definition IN (";
    std::vector<TDbValue> params;
    for (const auto& field : kRestartFields) {
        // params is still empty in the first round, so the list becomes "?,?,?" with one mark for
        // each value.
        sql += params.empty() ? "?" : ",?";
        params.emplace_back(field.first);
    }
    sql += ")";
    TPooledConnection conn(pool);
    if (!conn) {
        KV_LOG_ERROR("TfrmServerMain::LoadRestartSettings", "no database connection: %s",
                     conn.Why().Describe().c_str());
        return false;
    }
    TDbRows rows;
    const TDbStatus st = conn->Query(sql, params, rows);
    if (!st) {
        KV_LOG_ERROR("TfrmServerMain::LoadRestartSettings", "%s", st.Describe().c_str());
        return false;
    }
    // Fields are assigned after the query has succeeded, so a failed read cannot leave a
    // half-loaded schedule.
    for (size_t row = 0; row < rows.RowCount(); ++row) {
        const std::string definition = rows.Value(row, "definition").AsText();
        for (const auto& field : kRestartFields)
            if (definition == field.first) settings.*field.second = rows.Value(row, "value").AsText();
    }
    return true;
}

bool SaveStartupTime(TDataBasePool& pool, const QDateTime& time) {
    // In Qt's format MM is the month, mm the minute and HH the hour of 24.
    const std::string text = time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    const TDbStatus st =
        pool.ExecSQL("UPDATE startup_config SET `value` = ? WHERE definition = ?", {text, "startupTime"});
    if (!st) KV_LOG_ERROR("TfrmServerMain::SaveStartupTime", "%s", st.Describe().c_str());
    return st.Ok();
}

bool SaveRestartSettings(TDataBasePool& pool, const TRestartSettings& settings) {
    // The ten rows the restart page edits, in its order; AutostartMoitor and
    // startupTime are not the page's.
    static const char* const kPageRows[] = {"Interval",       "condition",     "Circle",       "restartTime",
                                            "restartMode",    "IntervalSys",   "conditionSys", "CircleSys",
                                            "restartSysTime", "restartSysMode"};
    // A failed row does not stop the others: each is its own statement, so a false result can
    // still mean that part of the page was stored.
    bool all = true;
    for (const char* name : kPageRows) {
        for (const auto& field : kRestartFields) {
            // The name is wrapped in a string to compare characters, not pointers. A page row must
            // also stand in kRestartFields, or it is passed over without an error.
            if (std::string(field.first) != name) continue;
            const TDbStatus st = pool.ExecSQL("UPDATE startup_config SET `value` = ? WHERE definition = ?",
                                              {settings.*field.second, std::string(name)});
            if (!st) {
                KV_LOG_ERROR("TfrmServerMain::btnSaveClick", "%s: %s", name, st.Describe().c_str());
                all = false;
            }
        }
    }
    return all;
}

bool RestartNumber(const char* name, const std::string& text, long& value,
                   const TSettingComplaint& complain) {
    const std::string t = TrimmedRestartText(text);
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an older error would reject a good
    // number.
    errno = 0;
    const long v = t.empty() ? 0 : std::strtol(t.c_str(), &end, 10);
    // The empty test must come first, since end is still null then. "12" leaves end at the
    // terminator; "12a" leaves it at the "a" and fails, with value untouched.
    if (t.empty() || errno != 0 || *end != '\0') {
        if (complain) complain(name, text);
        return false;
    }
    value = v;
    return true;
}

bool RestartTimeOfDay(const char* name, const std::string& text, int& seconds,
                      const TSettingComplaint& complain) {
    std::string t = TrimmedRestartText(text);
    if (const auto space = t.rfind(' '); space != std::string::npos) t = t.substr(space + 1);
    int h = -1, m = -1, s = -1;
    char tail = 0;
    // The extra %c catches trailing text: "03:30:00x" matches 4 items, not 3. A good "03:30:00"
    // gives 3 * 3600 + 30 * 60 = 12600.
    if (std::sscanf(t.c_str(), "%d:%d:%d%c", &h, &m, &s, &tail) != 3 || h < 0 || h > 23 || m < 0 || m > 59 ||
        s < 0 || s > 59) {
        if (complain) complain(name, text);
        return false;
    }
    seconds = h * 3600 + m * 60 + s;
    return true;
}

bool InRestartMinute(const QDateTime& now, int setSecondsOfDay) {
    const QTime t = now.time();
    const int diff = t.hour() * 3600 + t.minute() * 60 + t.second() - setSecondsOfDay;
    // The set second itself is outside: 03:30:00 holds from 03:30:01 to 03:30:59.
    return diff > 0 && diff < 60;
}

// restartSysMode is a set of bits, stored as a decimal text: 16 turns on the uptime rule, 1 the
// time-of-day rule, 17 both, and either one is enough.
bool RebootRuleHolds(const TRestartSettings& s, const TRestartFacts& f, const TSettingComplaint& complain) {
    long mode = 0;
    if (!RestartNumber("restartSysMode", s.restartSysMode, mode, complain)) return false;
    const std::int64_t uptimeDays = f.UptimeMs / kRestartDayMs;
    long days = 0, beds = 0, circle = 0;
    int at = 0;
    // The bed number is an upper limit: with IntervalSys 7 and conditionSys 2, an uptime of 7 days
    // and 2 beds on line holds, 3 beds do not. A failure here still lets the time-of-day rule be
    // tried.
    if ((mode & 0x10) && RestartNumber("IntervalSys", s.IntervalSys, days, complain) &&
        RestartNumber("conditionSys", s.conditionSys, beds, complain) && uptimeDays >= days &&
        beds >= f.BedsOnLine)
        return true;
    if (!(mode & 0x01)) return false;
    // Both texts are parsed before the clock is looked at, so a bad time is complained of at any
    // hour.
    return RestartTimeOfDay("restartSysTime", s.restartSysTime, at, complain) &&
           RestartNumber("CircleSys", s.CircleSys, circle, complain) && InRestartMinute(f.Now, at) &&
           uptimeDays >= circle;
}

bool RestartRuleHolds(const TRestartSettings& s, const TRestartFacts& f, const TSettingComplaint& complain) {
    long mode = 0;
    if (!RestartNumber("restartMode", s.restartMode, mode, complain)) return false;
    // Counted from the watchdog's start, not the computer's. Qt gives 0 for an invalid date, hence
    // 0 days.
    const std::int64_t days = f.StartTime.msecsTo(f.Now) / kRestartDayMs;
    long need = 0, beds = 0;
    int at = 0;
    // restartMode is compared as a plain value, not as bits: 3 turns neither rule on.
    if (mode == 1)
        return RestartNumber("Interval", s.Interval, need, complain) &&
               RestartNumber("condition", s.condition, beds, complain) && days >= need &&
               beds >= f.BedsOnLine;
    // With Circle 7, restartTime 03:30:00 and a start at 10:00, the seventh morning has just 6
    // whole days behind it, so the rule first holds on the eighth.
    if (mode == 2)
        return RestartTimeOfDay("restartTime", s.restartTime, at, complain) &&
               RestartNumber("Circle", s.Circle, need, complain) && InRestartMinute(f.Now, at) &&
               days >= need;
    return false;
}
