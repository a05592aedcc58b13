#pragma once
// What the CTG renderers read of a record: the sample channels, how far they
// are written, the start time, the event, analysis-event and blood-pressure
// rows, and the maternal wave ring. The renderers see a bed document only
// through this interface; uBedChartDocument.cpp is the one adapter onto the
// bed document, TChartRecord a record held in memory.
#include <QString>
#include <cstdint>
#include <vector>

#include "uDateTime.h"
#include "uSampleChannels.h"

constexpr int kChartMaxSamples = 216000;    // 48 hours of 0.8 s samples
constexpr int kChartWaveRingSize = 204800;  // bytes of the maternal wave ring

enum class TChartChannel { Fhr1, Fhr2, Fhr3, Toco, Mark };

struct TChartEvent {
    int DocPos = 0;
    QString HappenTime;  // as the row shows it
    QString EventName;
};

struct TChartAnalyseEvent {
    int FhrNo = 0;
    int DocPos = 0;
    int EventType = 0;
    int EventSysId = 0;
};

struct TChartBpReading {
    int DocPos = 0;
    QString Sbp, Dbp, Mbp;
};

// The maternal wave ring as the bed document fills it.
struct TChartWave {
    const std::uint8_t* Ring = nullptr;  // kChartWaveRingSize bytes
    int WritePos = 0;
    bool HasWave = false;
    int Format = 0;  // 2 = two-byte samples, else one-byte samples
    int Gain = 0;    // 0..5
};

class IChartDocument {
public:
    virtual ~IChartDocument() = default;
    virtual int FhrCount() const = 0;     // 1..3
    virtual int SampleCount() const = 0;  // samples written so far
    // kChartMaxSamples bytes; FHR in bpm, TOCO 0..100, 255 = no value.
    virtual TByteChannelView Channel(TChartChannel channel) const = 0;
    // The clock of sample 0: happen_time of the document row when there is
    // one, else the record's start time.
    virtual TDateTime ChartStartTime() const = 0;
    // False when the dataset is not open (then rows stay empty).
    virtual bool ReadEvents(std::vector<TChartEvent>& rows) const = 0;
    virtual bool ReadAnalyseEvents(std::vector<TChartAnalyseEvent>& rows) const = 0;
    virtual bool ReadBpReadings(std::vector<TChartBpReading>& rows) const = 0;
    virtual TChartWave Wave() const = 0;
};
