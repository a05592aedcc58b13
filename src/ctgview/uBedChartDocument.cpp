/*
 * Presents a live bed document through the interface the chart renderers read, keeping nothing
 * between calls, so each call shows the document as it stands at that moment. Counts are clamped
 * to the ranges the interface promises. The row readers empty the caller's vector first and then
 * walk a dataset through one shared helper, so a false result comes with no rows.
 */
#include "uBedChartDocument.h"

#include <algorithm>

#include "uBedDocument.h"
#include "uClientDataSet.h"

namespace {

// Visits every row of an open dataset and leaves it on its first row.
template <class TVisit>
bool VisitBedChartRows(TClientDataSet* dataSet, TVisit visit) {
    // A null or closed dataset returns false before the cursor moves. Otherwise the walk uses the
    // dataset's own cursor, so the row it stood on before the call is lost. An open dataset
    // without rows still returns true.
    if (!dataSet || !dataSet->Active()) return false;
    for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) visit(*dataSet);
    dataSet->First();
    return true;
}

// A missing or null field reads as 0. For fhr_no that is outside 1..3, but for doc_pos it is the
// valid first sample.
int BedChartInt(const TClientDataSet& row, const char* name) {
    const TField* field = row.FindField(QString::fromLatin1(name));
    return field && !field->IsNull() ? field->AsInteger() : 0;
}

QString BedChartText(const TClientDataSet& row, const char* name) {
    const TField* field = row.FindField(QString::fromLatin1(name));
    return field ? field->AsString() : QString();
}

}  // namespace

int TBedChartDocument::FhrCount() const {
    return std::clamp(m_Document.FhrCount(), 1, 3);
}

int TBedChartDocument::SampleCount() const {
    return std::clamp(m_Document.DocWritePos(), 0, kDocMaxPoints);
}

TByteChannelView TBedChartDocument::Channel(TChartChannel channel) const {
    const TSampleChannels& channels = m_Document.Channels();
    switch (channel) {
        case TChartChannel::Fhr1:
            return channels.ByteChannel(kChannelFhr1);
        case TChartChannel::Fhr2:
            return channels.ByteChannel(kChannelFhr1 + 1);
        case TChartChannel::Fhr3:
            return channels.ByteChannel(kChannelFhr1 + 2);
        case TChartChannel::Toco:
            return channels.ByteChannel(kChannelToco);
        case TChartChannel::Mark:
            return channels.ByteChannel(kChannelMarks);
    }
    return channels.ByteChannel(kChannelMarks);
}

TDateTime TBedChartDocument::ChartStartTime() const {
    TClientDataSet* document = m_Document.CdsDocument();
    // The tests run in this order so that IsEmpty and FindField are reached only on an existing,
    // open dataset; a missing or null happen_time also falls through to the record's start time.
    if (document && document->Active() && !document->IsEmpty()) {
        const TField* field = document->FindField(QStringLiteral("happen_time"));
        if (field && !field->IsNull()) return field->AsDateTime();
    }
    return m_Document.StartTime();
}

bool TBedChartDocument::ReadEvents(std::vector<TChartEvent>& rows) const {
    rows.clear();
    return VisitBedChartRows(m_Document.CdsDocumentEvent(), [&rows](const TClientDataSet& row) {
        rows.push_back(
            {BedChartInt(row, "doc_pos"), BedChartText(row, "happen_time"), BedChartText(row, "event_name")});
    });
}

bool TBedChartDocument::ReadAnalyseEvents(std::vector<TChartAnalyseEvent>& rows) const {
    rows.clear();
    return VisitBedChartRows(m_Document.CdsDocumentAnalyseEvent(), [&rows](const TClientDataSet& row) {
        // The values fill TChartAnalyseEvent by position and all four are ints, so a swapped pair
        // would still compile.
        rows.push_back({BedChartInt(row, "fhr_no"), BedChartInt(row, "doc_pos"),
                        BedChartInt(row, "event_type"), BedChartInt(row, "event_sysid")});
    });
}

bool TBedChartDocument::ReadBpReadings(std::vector<TChartBpReading>& rows) const {
    rows.clear();
    return VisitBedChartRows(m_Document.CdsDocumentBPList(), [&rows](const TClientDataSet& row) {
        rows.push_back({BedChartInt(row, "doc_pos"), BedChartText(row, "sbp"), BedChartText(row, "dbp"),
                        BedChartText(row, "mbp")});
    });
}

TChartWave TBedChartDocument::Wave() const {
    // Also filled by position: WaveScale becomes Gain, and Ring points into the document's own
    // buffer.
    return {m_Document.Channels().Wave(), m_Document.WaveWritePos(), m_Document.HasWave(),
            m_Document.WaveFormat(), m_Document.WaveScale()};
}
