#pragma once
// A record held in memory for the CTG renderers: the analysis windows' and
// the benchmarks' hand-made records, and a copy of a stored one.
#include <array>

#include "uChartDocument.h"

class TChartRecord : public IChartDocument {
public:
    TChartRecord();

    int FhrCount() const override { return m_FhrCount; }
    int SampleCount() const override { return m_SampleCount; }
    TByteChannelView Channel(TChartChannel channel) const override;
    TDateTime ChartStartTime() const override { return m_StartTime; }
    bool ReadEvents(std::vector<TChartEvent>& rows) const override;
    bool ReadAnalyseEvents(std::vector<TChartAnalyseEvent>& rows) const override;
    bool ReadBpReadings(std::vector<TChartBpReading>& rows) const override;
    TChartWave Wave() const override;

    void SetFhrCount(int count) { m_FhrCount = count; }
    void SetSampleCount(int count);
    void SetStartTime(TDateTime time) { m_StartTime = time; }
    std::uint8_t* MutableChannel(TChartChannel channel);
    // One sample of every channel at index (255 leaves a channel without value).
    void SetSample(int index, int fhr1, int fhr2, int fhr3, int toco, int mark = 0);

    // A dataset that is not open contributes nothing; each starts open and empty.
    std::vector<TChartEvent> Events;
    std::vector<TChartAnalyseEvent> AnalyseEvents;
    std::vector<TChartBpReading> BpReadings;
    bool EventsOpen = true;
    bool AnalyseEventsOpen = true;
    bool BpReadingsOpen = true;

    // Maternal wave: the ring and its state.
    std::vector<std::uint8_t> WaveRing;
    int WaveWritePos = 0;
    bool HasWave = false;
    int WaveFormat = 0;
    int WaveGain = 0;
    // Writes bytes at the write position, wrapping at the ring's end.
    void PutWaveBytes(const std::vector<std::uint8_t>& bytes);

private:
    int m_FhrCount = 1;
    int m_SampleCount = 0;
    TDateTime m_StartTime = 0;
    std::array<std::vector<std::uint8_t>, 5> m_Channels;
};
