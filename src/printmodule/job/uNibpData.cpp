/*
 * Takes blood-pressure results from the host into one static table and formats single results as
 * text. A hand-over first repairs the header so that count and mode fit the arrays given, then
 * stores the patient, converts raw measures if the mode asks for it, and copies the results. Once
 * a host has handed data over, ClearNibpUnlessGiven no longer touches the table.
 */
#include "uNibpData.h"

#include <QRegularExpression>
#include <cmath>
#include <cstring>

#include "uLog.h"
#include "uPrintJob.h"

namespace {

TNibpState g_Nibp;

constexpr double kMsPerDay = 86400000.0;

// A time of day as a day fraction, from "h:nn:ss" (or "h:nn").
bool ParseTimeOfDay(const char* text, std::size_t width, double& fraction) {
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?\\s*$"));
    const auto m = re.match(QString::fromLatin1(text, static_cast<qsizetype>(strnlen(text, width))));
    if (!m.hasMatch()) return false;
    const int h = m.captured(1).toInt(), mi = m.captured(2).toInt();
    const int s = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    if (h > 23 || mi > 59 || s > 59) return false;
    // 06:00:00 is 21600000 ms, which gives 0.25.
    fraction = ((h * 3600 + mi * 60 + s) * 1000) / kMsPerDay;
    return true;
}

// The start's time of day to the whole second, as a day fraction.
double StartOfDay(TDateTime start) {
    const TDateTimeParts p = DecodeDateTime(start);
    return ((p.Hour * 3600 + p.Minute * 60 + p.Second) * 1000) / kMsPerDay;
}

}  // namespace

TNibpState& NibpState() { return g_Nibp; }

void ClearNibpUnlessGiven() {
    if (g_Nibp.dataGiven) return;
    g_Nibp.header.count = g_Nibp.header.mode = g_Nibp.header.reserved8 = 0;
}

bool TakeNIBPData(const TPrintPatientInfo* patient, const TNIBPDataHeader* header, TNIBPResult* results,
                  const TNIBPMeasure* measures) {
    TNibpState& s = g_Nibp;
    s.dataGiven = true;
    TNIBPDataHeader& h = s.header;
    if (!header) {
        h.count = h.mode = h.reserved8 = 0;
        return false;
    }
    h = *header;
    // No arrays at all empty the table. A mode whose own source array is missing drops to 0, which
    // the usable test below turns into an empty table as well.
    if (h.count > 0) {
        if (!results && !measures)
            h.count = 0;
        else if ((h.mode == 1 && !results) || (h.mode == 2 && !measures))
            h.mode = 0;
    }
    // Results reach the table only from a result array the mode names
    // (mode 2 converts into it); any other call leaves no results.
    const bool usable = h.count > 0 && h.mode != 0 && results && (h.mode != 2 || measures);
    if (!usable) h.count = 0;
    // The clip must come before the conversion and the copy, since results holds kNibpMaxResults
    // entries.
    if (h.count > kNibpMaxResults) h.count = kNibpMaxResults;
    // This fills the job's patient header that the start is parsed from below. Without a patient
    // the header already in the job is used.
    if (patient) TakeVitalSignPatient(*patient, h.printLogo != 0);
    const TPrintPatientInfo& p = PrintJob().Header();
    TDateTime start = 0;
    const bool startKnown = ParseRecordingStart(KV_FIELD_BYTES(p, startDate), KV_FIELD_BYTES(p, startTime), start);
    if (h.count > 0 && h.mode == 2) {
        if (!startKnown) KV_LOG_WARN("print", "blood pressure: the monitoring start is unreadable; midnight used");
        // The conversion writes into the caller's results array, which is then copied like results
        // given directly.
        ConvertNibpMeasures(h.count, results, measures, start);
    }
    if (h.count > 0) std::memcpy(s.results, results, static_cast<std::size_t>(h.count) * sizeof(TNIBPResult));
    // The host's wish for the dialog stands even when the table ended up empty.
    return header->showDialog != 0;
}

void ConvertNibpMeasures(int count, TNIBPResult* results, const TNIBPMeasure* measures, TDateTime start) {
    const double startOfDay = StartOfDay(start);
    for (int i = 0; i < count; ++i) {
        const TNIBPMeasure& m = measures[i];
        TNIBPResult& r = results[i];
        double t = 0;
        if (ParseTimeOfDay(m.timeText, sizeof m.timeText, t)) {
            // A start at 18:00 (0.75) and a measure at 06:00 (0.25) give -0.5 + 1 = 0.5 day, hence
            // sample 0.5 x 86400 x 1.25 + 1 = 54001.
            const double d = t < startOfDay ? (t - startOfDay) + 1 : t - startOfDay;
            r.sample = static_cast<int32_t>(d * 60 * 60 * 24 * 5 * 0.25 + 1);
        } else {
            KV_LOG_WARN("print", "blood pressure %d: unreadable time", i + 1);
            r.sample = 0;
        }
        std::memcpy(reinterpret_cast<char*>(&r) + 4, m.values, sizeof m.values);
    }
}

QString NibpTimeText(TDateTime start, int sample) {
    const TDateTimeParts p = DecodeDateTime(start + sample * 0.8 / 86400.0);
    return QStringLiteral("%1:%2:%3")
        .arg(p.Hour)
        .arg(p.Minute, 2, 10, QLatin1Char('0'))
        .arg(p.Second, 2, 10, QLatin1Char('0'));
}

QString NibpPressureText(int mmHg, bool kPa) {
    // The integer division drops the rest: 100 mmHg gives 400 / 3 = 133 tenths, shown as "13.3".
    return kPa ? TenthsText(mmHg * 4 / 3) : QString::number(mmHg);
}

QString TenthsText(int tenths) { return QString::number(tenths / 10.0, 'f', 1); }
