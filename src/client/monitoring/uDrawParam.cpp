/*
 * Turns a document's sample blocks into five sweeping strips and its stored rows into five trend
 * images. TakeRealData appends whole blocks to the channel rings; DrawWaves takes a few samples
 * from them per call, so data that arrives in bursts moves across the strips evenly. ReadPos and
 * WritePos are the link between the two sides. A channel starts with Step 0, and its samples are
 * dropped undrawn until SetFullScale or SetChannelSpeed has run. LoadTrends copies the stored
 * values into arrays under the document's lock, and DrawTrends works from those copies, so it must
 * come after.
 */
#include "uDrawParam.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

#include "uChartRules.h"
#include "uChartWidgets.h"
#include "uClientDataSet.h"
#include "uColor.h"
#include "uCritSec.h"
#include "uParamDocument.h"

namespace {

// Base is the value on the bottom grid line and UnitsPerCell the rise of one 20-pixel cell. With
// {11, 48} a value of 107 lies (107 - 11) / 48 = 2 cells above the bottom.
struct TParamTrendScale {
    float Base;
    float UnitsPerCell;
};
// HR, pulse rate, respiration rate, SpO2, temperature in whole degrees.
constexpr TParamTrendScale kParamTrendScales[TDrawParam::kTrends] = {
    {11, 48}, {11, 48}, {0, 25}, {1, 16.5f}, {0, 8.33f}};
constexpr int kParamTrendGridColor = 11837328;  // BGR

}  // namespace

TDrawParam::TDrawParam(TParamDocument* document) : m_Document(document) {
    ResetChannels();
}

TDrawParam::~TDrawParam() = default;

// Assigning a fresh TChannel clears ring, positions and scale together. The box is carried over by
// hand, because that assignment would null it.
void TDrawParam::ResetChannels() {
    static const char* const kLabels[kChannels] = {"ECG", "ECG", "ECG", "Pleth", "Resp"};
    static const int kColors[kChannels] = {65280, 65280, 65280, 16776960, 65535};
    static const int kAmplitudes[kChannels] = {256, 256, 256, 128, 256};
    for (int c = 0; c < kChannels; ++c) {
        TChannel& ch = m_Channels[static_cast<size_t>(c)];
        TWaveBox* box = ch.Box;
        ch = TChannel{};
        ch.Box = box;
        ch.Label = QString::fromLatin1(kLabels[c]);
        ch.Color = ColorFromTColor(kColors[c]);
        ch.Amplitude = kAmplitudes[c];
    }
}

// Codes outside 1-7 give an empty name, which leaves the strip label as "ECG " alone.
QString TDrawParam::LeadName(int code) {
    static const char* const kLeads[] = {"", "I", "II", "III", "aVR", "aVL", "aVF", "V"};
    return code >= 1 && code <= 7 ? QString::fromLatin1(kLeads[code]) : QString();
}

// The larger the backlog, the more samples one step takes: 300 pending give 20, 100 give 5, and 5
// or fewer are taken whole. The result never exceeds pending, so a reader that moves on by it
// cannot pass WritePos. Its largest value must not exceed kMaxBudget, which sizes the arrays in
// DrawChannel.
int TDrawParam::Budget(int pending) {
    if (pending > 1024) return 80;
    if (pending > 512) return 40;
    if (pending > 256) return 20;
    if (pending > 128) return 10;
    if (pending > 5) return 5;
    return pending;
}

void TDrawParam::SetWaveBox(TWaveBox* box, int channel) {
    if (!box || channel < 0 || channel >= kChannels) return;
    m_Channels[static_cast<size_t>(channel)].Box = box;
    // The strips are black, also after the box was resized.
    box->SetBackground(Qt::black);
    box->Canvas().fill(Qt::black);
    box->update();
}

void TDrawParam::SetTrendImage(TChartSurface* image, int trend) {
    if (!image || trend < 0 || trend >= kTrends) return;
    m_TrendImages[static_cast<size_t>(trend)] = image;
}

void TDrawParam::PutBlock(TChannel& ch, const std::uint8_t* samples, int n) {
    // Blocks never wrap: the ring is a multiple of both block sizes.
    std::memcpy(ch.Ring.data() + ch.WritePos, samples, static_cast<size_t>(n));
    // Equal positions mean an empty ring, so the unread backlog has to stay below kRingSize.
    ch.WritePos = (ch.WritePos + n) % kRingSize;
}

// Copies the newest slot into the rings. One ECG item feeds the respiration strip as well as the
// ECG strips, an SpO2 item feeds the plethysmogram, and other kinds change nothing. A negative
// slot index also leaves the rings as they are.
void TDrawParam::TakeRealData(int kind) {
    if (!m_Document) return;
    const int slot = m_Document->SlotIndex();
    if (slot < 0) return;
    if (kind == TParamDocument::kKindEcg) {
        TChannel& resp = m_Channels[4];
        PutBlock(resp, m_Document->Resp(slot).Samples, TParamDocument::kRespSamples);
        resp.Gain = 1.0f;
        const TParamDocument::TEcgRecord& ecg = m_Document->Ecg(slot);
        for (int c = 0; c < TParamDocument::kEcgChannels; ++c) {
            TChannel& ch = m_Channels[static_cast<size_t>(c)];
            PutBlock(ch, ecg.Samples[c], TParamDocument::kEcgSamples);
            ch.Gain = ecg.Gains[c];
            // Rebuilt with each block, so a changed lead shows the next time the sweep repaints
            // the label.
            ch.Label = QStringLiteral("ECG ") + LeadName(ecg.Leads[c]);
        }
    } else if (kind == TParamDocument::kKindSpO2) {
        TChannel& pleth = m_Channels[3];
        PutBlock(pleth, m_Document->Pleth(slot).Samples, TParamDocument::kPlethSamples);
        pleth.Gain = 1.0f;
    }
}

// Here the plethysmogram and respiration strips alone are shrunk to their box: a height of 64 for
// amplitude 128 gives scale 0.5. ECG stays at one pixel per unit and is cut off at the edges by
// TakeSample.
void TDrawParam::SetFullScale() {
    for (int c = 0; c < kChannels; ++c) {
        TChannel& ch = m_Channels[static_cast<size_t>(c)];
        ch.Step = 1;
        ch.Scale = 1.0f;
        if ((c == 3 || c == 4) && ch.Box && ch.Box->height() < ch.Amplitude)
            ch.Scale = static_cast<float>(ch.Box->height()) / static_cast<float>(ch.Amplitude);
        ch.X = 0;
    }
}

void TDrawParam::SetChannelSpeed(int channel, int code) {
    if (channel < 0 || channel >= kChannels) return;
    TChannel& ch = m_Channels[static_cast<size_t>(channel)];
    // Codes outside 0-2 are taken as the nearest: the step must stay a divisor.
    ch.Step = 1 << (2 - std::clamp(code, 0, 2));
    ch.Scale = ch.Box && ch.Box->height() < ch.Amplitude
                   ? static_cast<float>(ch.Box->height()) / static_cast<float>(ch.Amplitude)
                   : 1.0f;
    TChannel& resp = m_Channels[4];
    // Applied on each call, whichever channel was named, and never below 1. Calling with channel 4
    // and code 0 sets 4 and then halves it to 2.
    resp.Step = std::max(1, resp.Step / 2);
    // All strips restart at the left edge, so that their sweeps begin together.
    for (TChannel& each : m_Channels) each.X = 0;
}

void TDrawParam::DrawWaves() {
    for (int c = 0; c < kChannels; ++c) DrawChannel(c);
}

void TDrawParam::DrawChannel(int channel) {
    if (channel < 0 || channel >= kChannels) return;
    TChannel& ch = m_Channels[static_cast<size_t>(channel)];
    int pending = ch.WritePos - ch.ReadPos;
    // The writer has wrapped and the reader has not: WritePos 100 and ReadPos 2500 give -2400 +
    // 2560 = 160 pending.
    if (pending < 0) pending += kRingSize;
    if (pending == 0) return;
    const int budget = Budget(pending);
    // A strip that cannot be drawn still uses up its samples at the normal rate, so it has no old
    // backlog to catch up on when it is shown again.
    if (!ch.Box || ch.Box->isHidden() || ch.Step < 1) {
        ch.ReadPos = (ch.ReadPos + budget) % kRingSize;
        return;
    }
    // The erase lines first, as runs of columns, then the trace in one call:
    // every erase line lies 5 columns ahead of its sample, so the picture is
    // the one that sample after sample draws.
    std::array<int, kMaxBudget> erase;
    std::array<QLine, kMaxBudget> trace;
    int lines = 0;
    bool label = false;
    QRect dirty;
    // The budget counts samples, not columns: 5 samples at step 4 give one or two columns.
    for (int taken = 0; ch.ReadPos != ch.WritePos && taken < budget; ++taken) {
        // Since 2560 is divisible by 1, 2 and 4, the spacing of drawn samples stays even where the
        // ring wraps.
        if (ch.ReadPos % ch.Step == 0) {
            // TakeSample stands before the || because it must run for each drawn sample. Behind
            // it, a label already due would skip the call and X would stop advancing.
            label = TakeSample(ch, channel, ch.Ring[static_cast<size_t>(ch.ReadPos)],
                               erase[static_cast<size_t>(lines)], trace[static_cast<size_t>(lines)]) ||
                    label;
            dirty |= QRect(erase[static_cast<size_t>(lines)], 0, 1, ch.Box->height());
            dirty |= QRect(trace[static_cast<size_t>(lines)].x1(), 0, 2, ch.Box->height());
            ++lines;
        }
        if (++ch.ReadPos >= kRingSize) ch.ReadPos = 0;
    }
    if (lines == 0) return;
    QImage& canvas = ch.Box->Canvas();
    QPainter painter(&canvas);
    const int h = ch.Box->height();
    // Neighbouring erase columns become one rectangle. A wrap ends the run: columns 798, 799, 0, 1
    // are filled as two rectangles.
    for (int i = 0; i < lines;) {
        int j = i + 1;
        while (j < lines && erase[static_cast<size_t>(j)] == erase[static_cast<size_t>(j - 1)] + 1) ++j;
        painter.fillRect(QRect(erase[static_cast<size_t>(i)], 0, j - i, h + 1), Qt::black);
        i = j;
    }
    painter.setPen(ChartSolidPen(ch.Color, 1));
    painter.drawLines(trace.data(), lines);
    // The erase gap wipes the label on its way across, so the text is put back once per sweep,
    // when the trace has reached column 100.
    if (label) {
        painter.setPen(ch.Color);
        dirty |= ChartTextOut(painter, 10, ch.Box->height() / 4, ch.Label);
    }
    painter.end();
    ch.Box->update(dirty);
}

// Converts one sample to a line from the previous sample's height. Raw 188 on an ECG strip is 60
// above its baseline of 128; with a height of 200 and scale 1 it lands at y = 100 - 60 = 40.
// Clamping keeps large swings on the edge rows.
bool TDrawParam::TakeSample(TChannel& ch, int channel, int raw, int& erase, QLine& trace) {
    const int h = ch.Box->height();
    const int w = ch.Box->width();
    const int value = raw - Baseline(channel);
    const int previous = ch.LastValue;
    ch.LastValue = value;
    const int yPrev = std::clamp(h / 2 - static_cast<int>(static_cast<float>(previous) * ch.Scale), 0, h - 1);
    const int y = std::clamp(h / 2 - static_cast<int>(static_cast<float>(value) * ch.Scale), 0, h - 1);
    // Near the right edge the gap continues on the left: X 797 on a strip 800 wide erases column
    // 2.
    int gap = ch.X + 5;
    if (gap >= w) gap -= w;
    erase = gap;
    // At X 0 the line starts at column -1, so the end of one sweep is not joined to the start of
    // the next.
    trace = QLine(ch.X - 1, yPrev, ch.X, y);
    if (++ch.X > w) ch.X = 0;
    return ch.X == kLabelColumn;
}

// Starts from length 0, so that an early return leaves no trend to draw. The length is taken from
// the first trend and applies to all five.
void TDrawParam::LoadTrends() {
    m_TrendLength = 0;
    if (!m_Document) return;
    KV_AUTOLOCK(m_Document->Lock());
    TClientDataSet* data = m_Document->CdsParamData();
    if (!data || !data->Active() || data->IsEmpty()) return;
    TClientDataSet rows;
    // Walking a clone leaves the current row of the document's own data set where it was.
    rows.CloneCursor(data, true);
    TField* type = rows.FindField(QStringLiteral("data_type"));
    TField* blob = rows.FindField(QStringLiteral("doc_data"));
    if (!type || !blob) return;
    // The next free second of each trend, kept across rows: two rows of type 1 with 120 bytes each
    // fill seconds 0-59 and 60-119.
    std::array<int, kTrends> fill{};
    int marks = 0;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const int t = type->AsInteger();
        const QByteArray bytes = blob->AsBytes();
        const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        if (t >= 1 && t <= kTrends) {
            auto& trend = m_Trends[static_cast<size_t>(t - 1)];
            int& at = fill[static_cast<size_t>(t - 1)];
            // Values are two bytes, low byte first: 0x2C 0x01 gives 300. An odd last byte is left
            // out.
            for (int i = 0; i + 1 < bytes.size() && at < kTrendSeconds; i += 2)
                trend[static_cast<size_t>(at++)] = static_cast<std::uint16_t>(b[i] | (b[i + 1] << 8));
        } else if (t == TParamDocument::kTypeMark) {
            for (int i = 0; i < bytes.size() && marks < kTrendSeconds; ++i)
                m_Marks[static_cast<size_t>(marks++)] = b[i];
        }
    }
    // A full day is a trend too: the arrays stop at 86400 values.
    m_TrendLength = std::min(fill[0], kTrendSeconds);
}

// Temperature is stored in tenths and cut to whole degrees, so 368 gives 36. Indexes out of range
// give 0.
int TDrawParam::TrendValue(int second, int trend) const {
    if (second < 0 || second >= kTrendSeconds || trend < 0 || trend >= kTrends) return 0;
    const int v = m_Trends[static_cast<size_t>(trend)][static_cast<size_t>(second)];
    return trend == 4 ? v / 10 : v;
}

void TDrawParam::DrawTrends(int start) {
    for (int t = 0; t < kTrends; ++t) {
        TChartSurface* image = m_TrendImages[static_cast<size_t>(t)];
        if (!image) continue;
        QImage& canvas = image->Canvas();
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        // Must precede the grid and the curve, which read the columns, rows and scale it leaves in
        // the members.
        SetupTrendScale(t, *image);
        DrawTrendGrid(painter);
        DrawTrendCurve(painter, start, t);
        painter.end();
        image->update();
    }
}

void TDrawParam::SetupTrendScale(int trend, const TChartSurface& image) {
    // Whole cells only: a width of 610 gives 30 columns, which is 600 seconds at one pixel each.
    m_Columns = image.width() / kCell;
    m_Rows = image.height() / kCell;
    m_Base = kParamTrendScales[trend].Base;
    m_UnitsPerCell = kParamTrendScales[trend].UnitsPerCell;
}

void TDrawParam::DrawTrendGrid(QPainter& painter) {
    painter.setPen(ChartSolidPen(ColorFromTColor(kParamTrendGridColor), 1));
    for (int i = 0; i <= m_Rows; ++i) painter.drawLine(0, i * kCell, m_Columns * kCell, i * kCell);
    for (int j = 0; j <= m_Columns; ++j) painter.drawLine(j * kCell, 0, j * kCell, m_Rows * kCell);
}

// Draws a short level dash per second from start on, without joining the levels. With 6 rows, a
// heart rate of 107 is 2 cells up, at y = (6 - 2) * 20 = 80.
void TDrawParam::DrawTrendCurve(QPainter& painter, int start, int trend) {
    painter.setPen(ChartSolidPen(Qt::red, 1));
    m_TrendX = 1;
    const int last = std::min(m_TrendLength, start + m_Columns * kCell);
    for (int s = std::max(start, 0); s < last; ++s) {
        const float g = (static_cast<float>(TrendValue(s, trend)) - m_Base) / m_UnitsPerCell;
        // Values below the base leave a gap, but m_TrendX still advances so that later seconds
        // keep their place.
        if (g >= 0) {
            const int y = static_cast<int>((static_cast<float>(m_Rows) - g) * kCell);
            painter.drawLine(std::max(m_TrendX - 1, 0), y, m_TrendX, y);
        }
        ++m_TrendX;
    }
}
