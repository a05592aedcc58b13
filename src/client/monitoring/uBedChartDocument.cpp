/*
 * Gives chart code a read-only view of a bed document: clamped counts, pointers to the sample
 * channels, the start time and the event and reading lists. The lists are copied row by row out of
 * the document's datasets through one shared walk, which moves the dataset's own cursor.
 */
#include "uBedChartDocument.h"

#include <algorithm>

#include "uBedDocument.h"
#include "uClientDataSet.h"

namespace {

// Visits every row of an open dataset and leaves it on its first row.
template <class TVisit>
bool VisitBedChartRows(TClientDataSet* dataSet, TVisit visit) {
    // A missing or closed dataset gives false, while an open one without rows gives true and no
    // visits, so callers can tell the two apart.
    if (!dataSet || !dataSet->Active()) return false;
    for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) visit(*dataSet);
    // The row that was current before the walk is not restored.
    dataSet->First();
    return true;
}

int BedChartInt(const TClientDataSet& row, const char* name) {
    const TField* field = row.FindField(QString::fromLatin1(name));
    // A missing field and a null both read as 0, the same as a stored 0.
    return field && !field->IsNull() ? field->AsInteger() : 0;
}

QString BedChartText(const TClientDataSet& row, const char* name) {
    const TField* field = row.FindField(QString::fromLatin1(name));
    return field ? field->AsString() : QString();
}

}  // namespace

int TBedChartDocument::FhrCount() const {
    return std::clamp(m_Document.m_FhrCount, 1, 3);
}

int TBedChartDocument::SampleCount() const {
    // The acquire load pairs with a release store by the writer, so samples written before the
    // position are visible too; the clamp keeps readers inside the channel arrays.
    return std::clamp(m_Document.m_DocWritePos.load(std::memory_order_acquire), 0, kDocMaxPoints);
}

const std::uint8_t* TBedChartDocument::Channel(TChartChannel channel) const {
    switch (channel) {
        case TChartChannel::Fhr1:
            return m_Document.m_FHR[0];
        case TChartChannel::Fhr2:
            return m_Document.m_FHR[1];
        case TChartChannel::Fhr3:
            return m_Document.m_FHR[2];
        case TChartChannel::Toco:
            return m_Document.m_TOCO;
        case TChartChannel::Mark:
            return m_Document.m_FM;
    }
    // Reached only by a value outside the enumeration, so the caller still gets a valid pointer.
    return m_Document.m_FM;
}

TDateTime TBedChartDocument::ChartStartTime() const {
    TClientDataSet* document = m_Document.m_CdsDocument;
    if (document && document->Active() && !document->IsEmpty()) {
        const TField* field = document->FindField(QStringLiteral("happen_time"));
        // The time comes from the dataset's current row; a closed or empty dataset, a missing
        // field or a null falls back to m_StartTime.
        if (field && !field->IsNull()) return field->AsDateTime();
    }
    return m_Document.m_StartTime;
}

bool TBedChartDocument::ReadEvents(std::vector<TChartEvent>& rows) const {
    // Cleared before the walk, so a false result leaves no rows of an earlier read.
    rows.clear();
    return VisitBedChartRows(m_Document.m_CdsDocumentEvent, [&rows](const TClientDataSet& row) {
        rows.push_back(
            {BedChartInt(row, "doc_pos"), BedChartText(row, "happen_time"), BedChartText(row, "event_name")});
    });
}

bool TBedChartDocument::ReadAnalyseEvents(std::vector<TChartAnalyseEvent>& rows) const {
    rows.clear();
    return VisitBedChartRows(m_Document.m_CdsDocumentAnalyseEvent, [&rows](const TClientDataSet& row) {
        rows.push_back({BedChartInt(row, "fhr_no"), BedChartInt(row, "doc_pos"),
                        BedChartInt(row, "event_type"), BedChartInt(row, "event_sysid")});
    });
}

bool TBedChartDocument::ReadBpReadings(std::vector<TChartBpReading>& rows) const {
    rows.clear();
    return VisitBedChartRows(m_Document.m_CdsDocumentBPList, [&rows](const TClientDataSet& row) {
        rows.push_back({BedChartInt(row, "doc_pos"), BedChartText(row, "sbp"), BedChartText(row, "dbp"),
                        BedChartText(row, "mbp")});
    });
}

TChartWave TBedChartDocument::Wave() const {
    return {m_Document.m_WaveBuffer, m_Document.m_WaveWritePos, m_Document.m_HasWave, m_Document.m_WaveFormat,
            m_Document.m_WaveScale};
}
