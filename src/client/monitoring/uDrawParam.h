#pragma once
// The waves and trends of one multi-parameter document. Five sweep strips
// (ECG 1-3, plethysmogram, respiration) fed once a second from the
// document's newest slot and drawn in small steps behind a moving erase gap;
// five 24-hour trend images (HR, pulse rate, respiration rate, SpO2,
// temperature) from the document's stored blocks. Main thread only.
#include <QColor>
#include <QString>
#include <array>
#include <cstdint>

class QLine;
class QPainter;
class TChartSurface;
class TParamDocument;
class TWaveBox;

class TDrawParam {
public:
    static constexpr int kChannels = 5;
    static constexpr int kRingSize = 2560;
    static constexpr int kTrends = 5;
    static constexpr int kTrendSeconds = 86400;
    static constexpr int kCell = 20;
    static constexpr int kLabelColumn = 100;
    static constexpr int kMaxBudget = 80;  // samples one step takes of a channel

    struct TChannel {
        int X = 0;
        int LastValue = 0;
        int ReadPos = 0;
        int WritePos = 0;
        QString Label;
        QColor Color;
        int Amplitude = 256;
        float Scale = 0;
        float Gain = 0;
        int Step = 0;
        TWaveBox* Box = nullptr;
        std::array<std::uint8_t, kRingSize> Ring{};
    };

    explicit TDrawParam(TParamDocument* document);
    ~TDrawParam();
    TDrawParam(const TDrawParam&) = delete;
    TDrawParam& operator=(const TDrawParam&) = delete;

    // Null boxes and images are ignored, as are channels out of range.
    void SetWaveBox(TWaveBox* box, int channel);
    void SetTrendImage(TChartSurface* image, int trend);

    // After the document took an item of that kind.
    void TakeRealData(int kind);
    // The window fills its parent: every channel at step 1.
    void SetFullScale();
    // Codes 0 12.5 mm/s, 1 25 mm/s, 2 50 mm/s.
    void SetChannelSpeed(int channel, int code);
    // One drawing step (every 50 ms while the document monitors).
    void DrawWaves();
    void DrawChannel(int channel);

    void LoadTrends();
    void DrawTrends(int start);
    int TrendLength() const { return m_TrendLength; }
    int TrendValue(int second, int trend) const;

    const TChannel& Channel(int channel) const { return m_Channels[static_cast<size_t>(channel)]; }
    static QString LeadName(int code);
    static int Baseline(int channel) { return channel == 3 ? 64 : 128; }
    // The sample budget of one step for a backlog.
    static int Budget(int pending);

private:
    void ResetChannels();
    // The erase column and the trace of one sample; true when the label is due.
    bool TakeSample(TChannel& ch, int channel, int raw, int& erase, QLine& trace);
    void PutBlock(TChannel& ch, const std::uint8_t* samples, int n);
    void SetupTrendScale(int trend, const TChartSurface& image);
    void DrawTrendGrid(QPainter& painter);
    void DrawTrendCurve(QPainter& painter, int start, int trend);

    TParamDocument* m_Document;
    std::array<TChannel, kChannels> m_Channels;

    std::array<TChartSurface*, kTrends> m_TrendImages{};
    std::array<std::array<std::uint16_t, kTrendSeconds>, kTrends> m_Trends{};
    std::array<std::uint8_t, kTrendSeconds> m_Marks{};
    int m_TrendLength = 0;
    int m_Columns = 0, m_Rows = 0;
    float m_Base = 0, m_UnitsPerCell = 1;
    int m_TrendX = 0;
};
