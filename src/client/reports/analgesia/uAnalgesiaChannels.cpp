/*
 * Gives the analgesia chart its channel views, start time and clock labels, falling back to the
 * document's own start time when the row has none.
 */
#include "uAnalgesiaChannels.h"

#include <QDateTime>

#include "uBedDocument.h"
#include "uClientDataSet.h"

TAnalgesiaChannels::TAnalgesiaChannels(const TBedDocument& document) {
    for (int c = 0; c < 3; ++c) m_Views[c] = document.Channels().ByteChannel(kChannelAnalgesia1 + c);
}

TDateTime AnalgesiaStartTime(const TBedDocument& document) {
    TClientDataSet* row = document.CdsDocument();
    if (row && row->Active() && !row->IsEmpty()) {
        const TField* field = row->FindField(QStringLiteral("happen_time"));
        if (field && !field->IsNull()) return field->AsDateTime();
    }
    return document.StartTime();
}

QString ClockText(TDateTime start, double minutes) {
    // Minutes may have a fraction and are rounded to whole milliseconds: 1.5 becomes 90000.
    const QDateTime at = DateTimeToQDateTime(start).addMSecs(qRound64(minutes * 60000.0));
    return at.toString(QStringLiteral("h:mm"));
}
