/*
 * Keeps a whole record in memory behind the chart interface. The five channel buffers get their
 * full length in the constructor and are not resized here, so writers and views can share them by
 * pointer. Writing samples does not advance the sample count; SetSampleCount does that separately.
 */
#include "uChartRecord.h"

#include <algorithm>

TChartRecord::TChartRecord() : WaveRing(kChartWaveRingSize, 0) {
    for (auto& c : m_Channels) c.assign(kChartMaxSamples, 0);
}

TByteChannelView TChartRecord::Channel(TChartChannel channel) const {
    return {m_Channels[static_cast<size_t>(channel)].data(), 0};
}

std::uint8_t* TChartRecord::MutableChannel(TChartChannel channel) {
    return m_Channels[static_cast<size_t>(channel)].data();
}

void TChartRecord::SetSampleCount(int count) {
    m_SampleCount = std::clamp(count, 0, kChartMaxSamples);
}

// An index outside the buffers is ignored. The order of values must match TChartChannel, whose
// enumerators index m_Channels. The cast keeps the low eight bits, so -1 is stored as 255, no
// value.
void TChartRecord::SetSample(int index, int fhr1, int fhr2, int fhr3, int toco, int mark) {
    if (index < 0 || index >= kChartMaxSamples) return;
    const int values[5] = {fhr1, fhr2, fhr3, toco, mark};
    for (size_t c = 0; c < 5; ++c)
        m_Channels[c][static_cast<size_t>(index)] = static_cast<std::uint8_t>(values[c]);
}

bool TChartRecord::ReadEvents(std::vector<TChartEvent>& rows) const {
    rows = EventsOpen ? Events : std::vector<TChartEvent>{};
    return EventsOpen;
}

bool TChartRecord::ReadAnalyseEvents(std::vector<TChartAnalyseEvent>& rows) const {
    rows = AnalyseEventsOpen ? AnalyseEvents : std::vector<TChartAnalyseEvent>{};
    return AnalyseEventsOpen;
}

bool TChartRecord::ReadBpReadings(std::vector<TChartBpReading>& rows) const {
    rows = BpReadingsOpen ? BpReadings : std::vector<TChartBpReading>{};
    return BpReadingsOpen;
}

TChartWave TChartRecord::Wave() const {
    return {WaveRing.data(), WaveWritePos, HasWave, WaveFormat, WaveGain};
}

void TChartRecord::PutWaveBytes(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) {
        // WaveWritePos must already lie inside the ring here; after a write at 204799 it returns
        // to 0.
        WaveRing[static_cast<size_t>(WaveWritePos)] = b;
        if (++WaveWritePos >= kChartWaveRingSize) WaveWritePos = 0;
    }
}
