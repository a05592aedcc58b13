#pragma once
// The alarm state of one bed: the limits from the alarm dictionary, the run
// counters of the FHR checks and the tables of open alarm spans. Its own lock
// guards all of it; the lock is a leaf (nothing is taken under it), so the
// document may call in while it holds its dataset lock, and readers on other
// threads take only this one.
#include <QString>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

// An open alarm span in the active-alarm tables.
struct TWarnEntry {
    int Refresh = 2;
    int Level = 3;
    int Channel = 1;
    QString Type;
    QString Info;
};

// One alarm dictionary row (dic_warn).
struct TWarnDicRow {
    QString Type;
    QString Info;
    int Level = 0;
    int Value = 0;
};

class TBedAlarms {
public:
    enum class TRaise {
        New,      // a new span: write its row, then Open it
        Held,     // the span is open already and has been refreshed
        Blocked,  // the machine is disconnected: no other alarm is recorded
    };

    // The dictionary rows by sys_id; the FHR limits come from them.
    void LoadDictionary(std::map<QString, TWarnDicRow> rows);
    bool DictionaryOpen() const;

    int FhrHigh() const;
    int FhrLow() const;
    // The client's limits after its alarm settings changed.
    void SetFhrLimits(int high, int low);
    int FhrHighTime() const;  // points
    int FhrLowTime() const;

    // An alarm of name on channel: marks the alarms active and tells what to
    // do; for New, entry is the span to open (type and text from the
    // dictionary, unknownType when the name is not in it).
    TRaise Raise(int channel, const QString& name, const QString& column, const QString& unknownType,
                 TWarnEntry& entry);
    void Open(int channel, const QString& name, const TWarnEntry& entry);
    // The alarm name that FHR channel c (0..2) raises with value v, or empty;
    // counts the points beyond the limits.
    QString CheckFhr(int c, int v);
    // One aging pass (due on every other point): the keys of the spans that
    // end now, taken out of the tables.
    std::vector<QString> Age(bool due);
    // Every open key; the tables are emptied and the alarms inactive.
    std::vector<QString> CloseAll();
    void ResetCounts();
    void SetActive(std::uint8_t active);
    std::uint8_t Active() const;
    size_t OpenCount(int table) const;
    // A copy of one table's open spans in key order (0 level 3, 1 level 2, 2 level 1).
    std::vector<std::pair<QString, TWarnEntry>> OpenEntries(int table) const;

private:
    mutable std::mutex m_Lock;
    int fhr_high = 0;
    int fhr_low = 0;
    int m_FhrHighTime = 0;  // points
    int m_FhrLowTime = 0;
    int m_FhrHighCount[3] = {0, 0, 0};
    int m_FhrLowCount[3] = {0, 0, 0};
    std::uint8_t m_WarnActive = 0;
    std::map<QString, TWarnEntry> m_WarnTable[3];  // index 0 level 3, 1 level 2, 2 level 1
    std::map<QString, TWarnDicRow> m_WarnDic;
    bool m_WarnDicOpen = false;
};
