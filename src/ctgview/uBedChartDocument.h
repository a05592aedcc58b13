#pragma once
// The CTG renderers' view of a client bed document. The one place that knows
// the bed document's members.
#include "uChartDocument.h"

class TBedDocument;

class TBedChartDocument : public IChartDocument {
public:
    explicit TBedChartDocument(TBedDocument& document) : m_Document(document) {}

    int FhrCount() const override;
    int SampleCount() const override;
    TByteChannelView Channel(TChartChannel channel) const override;
    TDateTime ChartStartTime() const override;
    bool ReadEvents(std::vector<TChartEvent>& rows) const override;
    bool ReadAnalyseEvents(std::vector<TChartAnalyseEvent>& rows) const override;
    bool ReadBpReadings(std::vector<TChartBpReading>& rows) const override;
    TChartWave Wave() const override;

    TBedDocument& Document() const { return m_Document; }

private:
    TBedDocument& m_Document;
};
