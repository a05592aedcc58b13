// Alarm limits, FHR run counters and the open-span tables of one bed.
#include "uBedAlarms.h"

namespace {

const QString kAlarmsMachineDisconnected = QStringLiteral("machine_disconnected");

int AlarmsTableOfLevel(int level) {
    if (level == 3) return 0;
    if (level == 2) return 1;
    if (level == 1) return 2;
    return -1;
}

}  // namespace

// Replaces the whole dictionary and marks it open, even when rows is empty. A key without a row
// gives 0 for its limit or time. The limits set by SetFhrLimits are overwritten, while open spans
// and run counters stay.
void TBedAlarms::LoadDictionary(std::map<QString, TWarnDicRow> rows) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_WarnDic = std::move(rows);
    m_WarnDicOpen = true;
    auto value = [this](const char* key) {
        auto it = m_WarnDic.find(QString::fromLatin1(key));
        return it == m_WarnDic.end() ? 0 : it->second.Value;
    };
    fhr_high = value("fhr_high");
    fhr_low = value("fhr_low");
    // seconds x 0.25 x 5: 1.25 points a second, truncated toward zero
    m_FhrHighTime = value("fhr_high_times") * 5 / 4;
    // Whole points only: a value of 10 gives 50 / 4 = 12 points, and 30 gives 150 / 4 = 37.
    m_FhrLowTime = value("fhr_low_times") * 5 / 4;
}

bool TBedAlarms::DictionaryOpen() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_WarnDicOpen;
}

int TBedAlarms::FhrHigh() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return fhr_high;
}
int TBedAlarms::FhrLow() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return fhr_low;
}
// Changes only the limits; the times and the runs already counted stay as they are.
void TBedAlarms::SetFhrLimits(int high, int low) {
    std::lock_guard<std::mutex> lock(m_Lock);
    fhr_high = high;
    fhr_low = low;
}
int TBedAlarms::FhrHighTime() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_FhrHighTime;
}
int TBedAlarms::FhrLowTime() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_FhrLowTime;
}

TBedAlarms::TRaise TBedAlarms::Raise(int channel, const QString& name, const QString& column,
                                     const QString& unknownType, TWarnEntry& entry) {
    std::lock_guard<std::mutex> lock(m_Lock);
    // Set before the checks, so it holds for Held and Blocked as well; Age takes it back once it
    // finds the tables empty.
    m_WarnActive = 1;
    // While the machine is disconnected no other alarm is recorded.
    const QString disconnectedKey = QStringLiteral("1") + kAlarmsMachineDisconnected;
    // The disconnected alarm itself skips this test, or it would block its own refresh and its
    // span would end while the machine is still away. Only its span on channel 1 blocks the
    // others.
    if (name != kAlarmsMachineDisconnected)
        for (const auto& table : m_WarnTable)
            if (table.count(disconnectedKey)) return TRaise::Blocked;

    // Channel 2 and "fhr_high" give "2fhr_high", so the same alarm on two channels makes two
    // spans.
    const QString key = QString::number(channel) + name;
    bool held = false;
    for (auto& table : m_WarnTable) {
        auto it = table.find(key);
        if (it != table.end()) {
            // Set, not added, so repeated alarms do not pile up time. Age takes 2 off per due pass
            // and ends a span below 0: from 2 it goes to 0, then to -2, so it ends in the second
            // pass without a new alarm.
            it->second.Refresh = 2;
            held = true;
        }
    }
    if (held) return TRaise::Held;

    // The entry is filled only for New; after Held or Blocked the caller's entry is unchanged. A
    // name without a dictionary row keeps level 3 and unknownType.
    entry = TWarnEntry();
    entry.Channel = channel;
    entry.Level = 3;
    entry.Type = unknownType;
    entry.Info = name + column;
    if (m_WarnDicOpen) {
        auto it = m_WarnDic.find(name);
        if (it != m_WarnDic.end()) {
            entry.Type = it->second.Type;
            entry.Info = it->second.Info;
            entry.Level = it->second.Level;
        }
    }
    if (!column.isEmpty()) entry.Info += QStringLiteral("(") + column + QStringLiteral(")");
    return TRaise::New;
}

void TBedAlarms::Open(int channel, const QString& name, const TWarnEntry& entry) {
    std::lock_guard<std::mutex> lock(m_Lock);
    // A level outside 1..3 goes into the row but into no table.
    const int table = AlarmsTableOfLevel(entry.Level);
    if (table >= 0) m_WarnTable[table][QString::number(channel) + name] = entry;
}

// The index c is not checked and must be 0 to 2. With a time of 12 points, the 13th point beyond
// the limit raises the alarm, and each further one raises it again, which keeps the span open.
// Points need not be adjacent: 0 and 255 leave the counts alone, and only a value within the
// limits clears them, both at once.
QString TBedAlarms::CheckFhr(int c, int v) {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (v == 0) return QStringLiteral("fhr_disconnected");
    if (v == 255) return {};  // no value: neither high nor low, the counts stay as they are
    if (v > fhr_high) return ++m_FhrHighCount[c] > m_FhrHighTime ? QStringLiteral("fhr_high") : QString();
    if (v < fhr_low) return ++m_FhrLowCount[c] > m_FhrLowTime ? QStringLiteral("fhr_low") : QString();
    m_FhrHighCount[c] = m_FhrLowCount[c] = 0;
    return {};
}

std::vector<QString> TBedAlarms::Age(bool due) {
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<QString> ended;
    if (m_WarnActive != 1 || !due) return ended;
    bool any = false;
    for (const auto& table : m_WarnTable) any = any || !table.empty();
    if (!any) {
        m_WarnActive = 0;
        return ended;
    }
    // At most one span of each table ends in one pass.
    for (auto& table : m_WarnTable) {
        // The break is needed because erase makes the iterator invalid. Spans behind the ended one
        // are not aged in this pass: if two in a table both stand at 0, the first ends now and the
        // second in the next due pass.
        for (auto it = table.begin(); it != table.end(); ++it) {
            it->second.Refresh -= 2;
            if (it->second.Refresh < 0) {
                ended.push_back(it->first);
                table.erase(it);
                break;
            }
        }
    }
    // Checked again, so the alarms turn inactive in the same pass that ends the last span.
    any = false;
    for (const auto& table : m_WarnTable) any = any || !table.empty();
    m_WarnActive = any ? 1 : 0;
    return ended;
}

// The keys come level 3 first, then 2 and 1, in key order within each. Limits, dictionary and run
// counters are not touched.
std::vector<QString> TBedAlarms::CloseAll() {
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<QString> keys;
    for (auto& table : m_WarnTable) {
        for (const auto& entry : table) keys.push_back(entry.first);
        table.clear();
    }
    m_WarnActive = 0;
    return keys;
}

void TBedAlarms::ResetCounts() {
    std::lock_guard<std::mutex> lock(m_Lock);
    for (int c = 0; c < 3; ++c) m_FhrHighCount[c] = m_FhrLowCount[c] = 0;
}

void TBedAlarms::SetActive(std::uint8_t active) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_WarnActive = active;
}

std::uint8_t TBedAlarms::Active() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_WarnActive;
}

size_t TBedAlarms::OpenCount(int table) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return table >= 0 && table < 3 ? m_WarnTable[table].size() : 0;
}

std::vector<std::pair<QString, TWarnEntry>> TBedAlarms::OpenEntries(int table) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<std::pair<QString, TWarnEntry>> out;
    if (table < 0 || table >= 3) return out;
    out.assign(m_WarnTable[table].begin(), m_WarnTable[table].end());
    return out;
}
