// The alarm episodes of a multi-parameter document: limits from the
// param_dic_warn table, one open episode per key in the map of its level, a
// param_warn row per episode, closed 2 to 4 s after its last report.
#include <exception>

#include "uClientDataSet.h"
#include "uLog.h"
#include "uParamDocument.h"

namespace {

// Built on the first call and returned by reference, so the repeated map lookups in UpdateWarn
// create no new string.
const QString& ParamWarnDisconnectedKey() {
    static const QString key = QStringLiteral("machine_disconnected");
    return key;
}

bool ParamWarnUsable(const TClientDataSet* ds) {
    return ds && ds->Active();
}

}  // namespace

// The limits are copies of the table's numbers: a row changed later has no effect until LoadLimits
// runs again.
void TParamDocument::SetDicWarn(TClientDataSet* dicWarn) {
    m_DicWarn = dicWarn;
    LoadLimits();
}

// The reset comes first, so a null or closed table, or one without sys_id or warn_value, leaves
// the defaults of TLimits instead of an earlier table's numbers. Locate moves the table's cursor,
// which is not put back.
void TParamDocument::LoadLimits() {
    m_Limits = TLimits{};
    if (!ParamWarnUsable(m_DicWarn)) return;
    TField* id = m_DicWarn->FindField(QStringLiteral("sys_id"));
    TField* value = m_DicWarn->FindField(QStringLiteral("warn_value"));
    if (!id || !value) return;
    struct TLimitKey {
        const char* Key;
        int* Int;
        float* Float;
    };
    // An entry sets either Int or Float and leaves the other null. The temp limits also go through
    // AsInteger, so they hold whole numbers.
    const TLimitKey keys[] = {
        {"hr_high", &m_Limits.HrHigh, nullptr},     {"hr_low", &m_Limits.HrLow, nullptr},
        {"spo2_high", &m_Limits.SpO2High, nullptr}, {"spo2_low", &m_Limits.SpO2Low, nullptr},
        {"rr_high", &m_Limits.RrHigh, nullptr},     {"rr_low", &m_Limits.RrLow, nullptr},
        {"temp_high", nullptr, &m_Limits.TempHigh}, {"temp_low", nullptr, &m_Limits.TempLow},
    };
    for (const TLimitKey& k : keys) {
        // A row that is missing or holds no number leaves its limit at 0.
        int v = 0;
        try {
            if (m_DicWarn->Locate(QStringLiteral("sys_id"), QString::fromLatin1(k.Key)))
                v = value->AsInteger();
        } catch (const std::exception& e) {
            KV_LOG_WARN("TParamDocument::LoadLimits", "%s: %s", k.Key, e.what());
        }
        if (k.Int) *k.Int = v;
        if (k.Float) *k.Float = static_cast<float>(v);
    }
}

// Reports at most one key per parameter, made of its name and a suffix. 0 is tested first because
// it means no reading and could otherwise pass for a low one. A value equal to a limit is in
// range: with hr_high 160 and hr_low 110, 160 reports nothing, 161 "hr_high", 109 "hr_low" and 0
// "hr_disconnected".
void TParamDocument::CheckLimits() {
    if (m_SlotIndex < 0 || m_SlotIndex >= kSlots) return;
    struct TCheck {
        const char* Name;
        int Value;
        double High, Low;
    };
    const TCheck checks[] = {
        {"hr", RingValue(kTypeHR, m_SlotIndex), double(m_Limits.HrHigh), double(m_Limits.HrLow)},
        {"spo2", RingValue(kTypeSpO2, m_SlotIndex), double(m_Limits.SpO2High), double(m_Limits.SpO2Low)},
        {"rr", RingValue(kTypeRR, m_SlotIndex), double(m_Limits.RrHigh), double(m_Limits.RrLow)},
        {"temp", RingValue(kTypeTemp, m_SlotIndex), double(m_Limits.TempHigh), double(m_Limits.TempLow)},
    };
    for (const TCheck& c : checks) {
        const char* suffix = nullptr;
        if (c.Value == 0)
            suffix = "_disconnected";
        else if (c.Value > c.High)
            suffix = "_high";
        else if (c.Value < c.Low)
            suffix = "_low";
        if (suffix) UpdateWarn(QString::fromLatin1(c.Name) + QLatin1String(suffix));
    }
}

// Levels outside 1 to 3 have no map, so the caller must test for null.
TParamDocument::TWarnMap* TParamDocument::MapOfLevel(int level) {
    switch (level) {
        case 3:
            return &m_HighWarns;
        case 2:
            return &m_MidWarns;
        case 1:
            return &m_LowWarns;
        default:
            return nullptr;
    }
}

// Renews the open episode of the key or opens a new one: texts from the dictionary, then the table
// row, then the map entry. An empty key is refused because AgeMap reads an empty key as "nothing
// expired".
bool TParamDocument::UpdateWarn(const QString& key) {
    if (key.isEmpty()) return false;
    m_WarnActive = true;
    const QString& off = ParamWarnDisconnectedKey();
    // While the machine itself is reported disconnected, other keys are neither opened nor
    // renewed, so their open episodes run out.
    if (m_HighWarns.count(off) || m_MidWarns.count(off) || m_LowWarns.count(off)) return true;
    bool found = false;
    for (TWarnMap* map : {&m_HighWarns, &m_MidWarns, &m_LowWarns}) {
        auto it = map->find(key);
        if (it == map->end()) continue;
        // AgeMap takes 2 off per pass and closes below 0: a renewed episode goes 2, 0, -2 and so
        // outlives one pass and ends on the second.
        it->second.Countdown = 2;
        found = true;
    }
    if (found) return true;

    // A key the dictionary doesn't know still raises an alarm, at the highest level and with the
    // key itself as its text.
    int level = 3;
    QString type = QStringLiteral("Unknow Warn:");
    QString info = key;
    if (ParamWarnUsable(m_DicWarn)) {
        try {
            if (m_DicWarn->Locate(QStringLiteral("sys_id"), key)) {
                if (TField* f = m_DicWarn->FindField(QStringLiteral("warn_type"))) type = f->AsString();
                if (TField* f = m_DicWarn->FindField(QStringLiteral("warn_info"))) info = f->AsString();
                if (TField* f = m_DicWarn->FindField(QStringLiteral("warn_level"))) level = f->AsInteger();
            }
        } catch (const std::exception& e) {
            KV_LOG_WARN("TParamDocument::UpdateWarn", "%s: %s", key.toUtf8().constData(), e.what());
        }
    }
    if (ParamWarnUsable(m_CdsParamWarn.get())) {
        // Held from Append to Post, so other code that takes m_Lock can't meet the half-filled
        // row.
        KV_AUTOLOCK(&m_Lock);
        TClientDataSet& warn = *m_CdsParamWarn;
        try {
            warn.Append();
            // A column the table lacks is skipped. The span_time "0" set below marks the row as
            // open; CloseWarnEpisode searches for exactly that text.
            auto set = [&warn](const char* name, const QVariant& v) {
                if (TField* f = warn.FindField(QString::fromLatin1(name))) f->SetAsVariant(v);
            };
            set("doc_id", m_DocId);
            set("doc_pos_begin", static_cast<qint64>(m_DocPos));
            set("doc_pos_end", static_cast<qint64>(m_DocPos));
            if (TField* f = warn.FindField(QStringLiteral("begin_time"))) f->SetAsDateTime(NowDateTime());
            set("warn_level", level);
            set("warn_sysid", key);
            set("warn_type", type);
            set("warn_info", info);
            set("span_time", QStringLiteral("0"));
            warn.Post();
        } catch (const std::exception& e) {
            // Without the Cancel a failed row would leave the dataset in insert state for the next
            // caller.
            if (warn.State() != dsBrowse) warn.Cancel();
            KV_LOG_WARN("TParamDocument::UpdateWarn", "bed %d, %s: row dropped: %s", m_BedNo,
                        key.toUtf8().constData(), e.what());
        }
    }
    // Reached also when the row was dropped or no table is open: the alarm depends on the map, not
    // on the stored row.
    m_Scratch = WarnParam{level, 2, type, info};
    if (TWarnMap* map = MapOfLevel(level)) map->insert_or_assign(key, m_Scratch);
    return true;
}

// Closes at most one episode per call; entries behind it in the map are aged by a later call. The
// erase waits until the loop has ended, since removing the current entry inside a range-for would
// invalidate its iterator.
bool TParamDocument::AgeMap(TWarnMap& map) {
    QString expired;
    for (auto& [key, warn] : map) {
        warn.Countdown -= 2;
        if (warn.Countdown < 0) {
            CloseWarnEpisode(key);
            expired = key;
            break;
        }
    }
    if (expired.isEmpty()) return false;
    map.erase(expired);
    return true;
}

// Works on odd slots only, one pass for two slots, which matches the 2 that AgeMap subtracts.
// m_WarnActive is worked out again after the aging because the last open episode may just have
// closed.
bool TParamDocument::AgeWarnings() {
    if (m_SlotIndex % 2 == 0) return true;
    if (m_HighWarns.empty() && m_MidWarns.empty() && m_LowWarns.empty()) {
        m_WarnActive = false;
        return true;
    }
    AgeMap(m_HighWarns);
    AgeMap(m_MidWarns);
    AgeMap(m_LowWarns);
    m_WarnActive = !(m_HighWarns.empty() && m_MidWarns.empty() && m_LowWarns.empty());
    return true;
}

void TParamDocument::CloseWarnEpisode(const QString& key) {
    if (!ParamWarnUsable(m_CdsParamWarn.get())) return;
    KV_AUTOLOCK(&m_Lock);
    TClientDataSet& warn = *m_CdsParamWarn;
    try {
        if (!warn.Locate(QStringLiteral("warn_sysid;span_time"), QVariantList{key, QStringLiteral("0")}))
            return;
        TField* begin = warn.FindField(QStringLiteral("doc_pos_begin"));
        // The end is set 2 back from the current position. With a begin of 100 and m_DocPos at
        // 3825, end is 3823 and the span 3723 s, written "01:02:03". An episode that would come
        // out negative is written "00:00:00", which still differs from the open mark "0".
        const long long end = static_cast<long long>(m_DocPos) - 2;
        const long long seconds = end - (begin ? begin->AsLargeInt() : 0);
        // An episode of a day or more shows its real hours: "0" would keep
        // the row open for the next episode of the key.
        const long long s = seconds < 0 ? 0 : seconds;
        const QString span = QString::asprintf("%02lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
        warn.Edit();
        if (TField* f = warn.FindField(QStringLiteral("span_time"))) f->SetAsString(span);
        if (TField* f = warn.FindField(QStringLiteral("doc_pos_end"))) f->SetAsLargeInt(end);
        warn.Post();
    } catch (const std::exception& e) {
        if (warn.State() != dsBrowse) warn.Cancel();
        KV_LOG_WARN("TParamDocument::CloseWarnEpisode", "bed %d, %s: %s", m_BedNo, key.toUtf8().constData(),
                    e.what());
    }
}
