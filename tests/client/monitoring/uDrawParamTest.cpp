// The multi-parameter renderer on images, probed at pixels: sweep strips with
// their budgets, steps, baselines and clamping; trends from stored blocks.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>

#include "uChartTestSupport.h"
#include "uChartWidgets.h"
#include "uClientDataSet.h"
#include "uDrawParam.h"
#include "uMemPool.h"
#include "uParamDocument.h"
#include "uParamMessages.h"

namespace {

constexpr int kBoxW = 600;
constexpr int kBoxH = 80;

}  // namespace

// Strips 0 to 2 show the ECG leads, 3 the plethysmogram and 4 respiration. A test feeds seconds of
// samples through the document, steps the renderer by hand and probes the strips' canvases.
class DrawParamTest : public ::testing::Test {
protected:
    // One test also calls this itself to get a fresh document, renderer and set of strips; the
    // boxes made before stay children of m_Parent until it is destroyed.
    void SetUp() override {
        m_Doc = std::make_unique<TParamDocument>(nullptr, &m_Pool);
        m_Doc->SetBedNo(3);
        m_Doc->StartMonitor();
        m_Draw = std::make_unique<TDrawParam>(m_Doc.get());
        m_Parent.resize(kBoxW + 20, 5 * (kBoxH + 4) + 10);
        for (int c = 0; c < 5; ++c) {
            m_Boxes[c] = new TWaveBox(&m_Parent);
            m_Boxes[c]->setGeometry(10, 5 + c * (kBoxH + 4), kBoxW, kBoxH);
            m_Boxes[c]->show();
            m_Draw->SetWaveBox(m_Boxes[c], c);
        }
        m_Parent.show();
        // Code 2 is step 1, one column a sample, so until the sweep wraps a channel's X equals the
        // samples it has read.
        for (int c = 0; c < 5; ++c) m_Draw->SetChannelSpeed(c, 2);
    }
    // One second of constant samples through the document into the rings.
    void FeedSecond(std::uint8_t ecg, std::uint8_t pleth = 64, std::uint8_t resp = 128) {
        // A call adds 256 samples to the ECG and pleth strips but 128 to respiration. Each message
        // is taken into the rings before the next is added, 20 going with the ECG message and 21
        // with the SpO2 one.
        TEcgItem item;
        item.Ecg[0] = item.Ecg[1] = item.Ecg[2] = ecg;
        item.Resp = resp;
        TParamBytes m = ParamEcgMessage(3, item);
        m_Doc->AddRealData(m.data(), static_cast<int>(m.size()), 2);
        m_Draw->TakeRealData(20);
        m = ParamSpO2Message(3, 97, 75, pleth);
        m_Doc->AddRealData(m.data(), static_cast<int>(m.size()), 2);
        m_Draw->TakeRealData(21);
    }
    // The mask drops the alpha byte, so colours compared with the result must be masked too, as
    // kLime is.
    QRgb Pixel(int channel, int x, int y) { return m_Boxes[channel]->Canvas().pixel(x, y) & 0xFFFFFF; }
    bool ColumnHas(int channel, int x, QRgb rgb) {
        for (int y = 0; y < kBoxH; ++y)
            if (Pixel(channel, x, y) == rgb) return true;
        return false;
    }
    // A null area means the whole image. QRect's right and bottom are the last pixels inside,
    // hence the <= in both loops; an area given by the caller must lie within the image.
    bool ImageHas(const QImage& image, QRgb rgb, QRect area = {}) {
        if (area.isNull()) area = image.rect();
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) == rgb) return true;
        return false;
    }

    // Members are destroyed in reverse order, so the renderer goes before the document it points
    // to, and the document before its pool.
    TMemPool m_Pool;
    std::unique_ptr<TParamDocument> m_Doc;
    std::unique_ptr<TDrawParam> m_Draw;
    QWidget m_Parent;
    TWaveBox* m_Boxes[5] = {};
};

namespace {
const QRgb kLime = qRgb(0, 255, 0) & 0xFFFFFF;
const QRgb kBlack = 0;
}  // namespace

TEST_F(DrawParamTest, TheBudgetFollowsTheBacklog) {
    // The pairs sit on both sides of each bound. Up to 5 waiting samples are taken whole; above
    // 128, 256, 512 and 1024 the budget doubles from 5 to 10, 20, 40 and 80, so a long backlog
    // drains faster.
    const std::pair<int, int> table[] = {{3, 3},    {5, 5},    {6, 5},    {128, 5},   {129, 10},  {256, 10},
                                         {257, 20}, {512, 20}, {513, 40}, {1024, 40}, {1025, 80}, {2559, 80}};
    for (const auto& [pending, budget] : table) EXPECT_EQ(TDrawParam::Budget(pending), budget) << pending;
    for (int s = 0; s < 5; ++s) FeedSecond(128);  // 1280 ECG samples waiting
    m_Draw->DrawChannel(0);
    // 1280 waiting samples are above 1024, so one step reads 80, and at step 1 that is 80 columns.
    EXPECT_EQ(m_Draw->Channel(0).ReadPos, 80);
    EXPECT_EQ(m_Draw->Channel(0).X, 80);
    EXPECT_EQ(m_Draw->Channel(4).WritePos, 5 * 128);
}

TEST_F(DrawParamTest, AHiddenStripConsumesWithoutDrawing) {
    m_Boxes[1]->hide();
    FeedSecond(128);
    m_Draw->DrawWaves();
    // Both strips got the same 256 samples, and the hidden one must read on at the same pace, or
    // it would build up a backlog while out of sight.
    EXPECT_EQ(m_Draw->Channel(1).ReadPos, m_Draw->Channel(0).ReadPos);
    EXPECT_GT(m_Draw->Channel(1).ReadPos, 0);
    EXPECT_FALSE(ImageHas(m_Boxes[1]->Canvas(), kLime)) << "nothing drawn on the hidden strip";
    EXPECT_TRUE(ImageHas(m_Boxes[0]->Canvas(), kLime));
    EXPECT_EQ(Pixel(1, kBoxW - 1, kBoxH - 1), kBlack) << "a black strip";
}

TEST_F(DrawParamTest, SamplesSitOnTheBaselineOrTheEdgeRows) {
    // 128 is the ECG baseline: the trace runs at H / 2; after a sweep the
    // gap 5 columns ahead has erased the old trace.
    for (int s = 0; s < 3; ++s) FeedSecond(128);
    // 660 samples are a full sweep of 600 columns and 60 more, which leaves the pen near column 60
    // with the previous sweep still to its right. The 768 samples fed are enough for that.
    int drawn = 0;
    while (drawn < kBoxW + 60) {
        const int before = m_Draw->Channel(0).ReadPos;
        m_Draw->DrawChannel(0);
        // The read index may wrap between two steps; adding the ring size before the modulo keeps
        // the difference from going negative.
        drawn += (m_Draw->Channel(0).ReadPos - before + TDrawParam::kRingSize) % TDrawParam::kRingSize;
    }
    const int x = m_Draw->Channel(0).X;
    ASSERT_LT(x, 100);
    EXPECT_EQ(Pixel(0, x - 2, kBoxH / 2), kLime);
    EXPECT_EQ(Pixel(0, x + 4, kBoxH / 2), kBlack);
    EXPECT_EQ(Pixel(0, x + 6, kBoxH / 2), kLime) << "the last sweep, not yet erased";
    // At scale 1 samples beyond the box land on its top and bottom rows.
    SetUp();
    // With one row a unit, 255 lies 127 rows above the middle row 40 and 0 lies 128 below it, both
    // far outside the 80 rows.
    m_Draw->SetFullScale();
    FeedSecond(255);
    FeedSecond(0);
    // The 512 samples go in 13 steps of 20, 13 of 10 and 14 of 5, 460 in all: the whole second of
    // 255 and 204 samples of 0. That is less than one sweep, so neither edge has been erased when
    // the columns are scanned.
    for (int i = 0; i < 40; ++i) m_Draw->DrawChannel(0);
    bool top = false, bottom = false;
    for (int c = 0; c < kBoxW; ++c) {
        top = top || Pixel(0, c, 0) == kLime;
        bottom = bottom || Pixel(0, c, kBoxH - 1) == kLime;
    }
    EXPECT_TRUE(top);
    EXPECT_TRUE(bottom);
    // The plethysmogram's baseline is 64.
    for (int i = 0; i < 40; ++i) m_Draw->DrawChannel(3);
    const QRgb aqua = qRgb(0, 255, 255) & 0xFFFFFF;
    EXPECT_EQ(Pixel(3, m_Draw->Channel(3).X - 2, kBoxH / 2), aqua);
}

TEST_F(DrawParamTest, SpeedCodesGiveStepsFourTwoOne) {
    struct TCase {
        int Code, Step, RespStep;
    };
    // Codes outside 0 to 2 act as the nearest end: 7 like 2 and -3 like 0. Respiration, with half
    // the samples a second, takes half the step but not less than 1.
    const TCase cases[] = {{0, 4, 2}, {1, 2, 1}, {2, 1, 1}, {7, 1, 1}, {-3, 4, 2}};
    for (const TCase& c : cases) {
        for (int ch = 0; ch < 5; ++ch) m_Draw->SetChannelSpeed(ch, c.Code);
        EXPECT_EQ(m_Draw->Channel(0).Step, c.Step) << c.Code;
        EXPECT_EQ(m_Draw->Channel(4).Step, c.RespStep) << c.Code;
        // The 256 sample values share the 80 rows, 0.3125 of a row each, whatever the speed.
        EXPECT_FLOAT_EQ(m_Draw->Channel(0).Scale, float(kBoxH) / 256.0f);
    }
    m_Draw->SetChannelSpeed(0, 0);
    for (int s = 0; s < 5; ++s) FeedSecond(128);
    m_Draw->DrawChannel(0);
    EXPECT_EQ(m_Draw->Channel(0).ReadPos, 80);
    EXPECT_EQ(m_Draw->Channel(0).X, 20) << "every fourth sample drawn";
}

TEST_F(DrawParamTest, TheLabelIsWrittenAtColumnHundred) {
    for (int s = 0; s < 2; ++s) FeedSecond(128);
    EXPECT_EQ(m_Draw->Channel(0).Label, QStringLiteral("ECG I"));
    EXPECT_EQ(m_Draw->Channel(2).Label, QStringLiteral("ECG III"));
    EXPECT_EQ(m_Draw->Channel(3).Label, QStringLiteral("Pleth"));
    while (m_Draw->Channel(0).X < 100) m_Draw->DrawChannel(0);
    // The rectangle covers rows 20 to 33, while samples of 128 run along row 40, so lime found
    // here comes from the label and not from the trace.
    EXPECT_TRUE(ImageHas(m_Boxes[0]->Canvas(), kLime, QRect(10, kBoxH / 4, 50, 14)));
}

namespace {

// A record's blocks: one block of `seconds` values a trend.
std::unique_ptr<TClientDataSet> TrendBlocks(int seconds, const std::function<int(int, int)>& value) {
    // Types 1 to 5 hold two bytes a second, low byte first: 370 becomes 72 01 in hex. Type 99
    // holds a single zero byte a second.
    auto data = ParamDataTable();
    for (int type : {1, 2, 3, 4, 5, 99}) {
        QByteArray blob;
        for (int s = 0; s < seconds; ++s) {
            const int v = type == 99 ? 0 : value(type, s);
            blob.append(char(v & 0xFF));
            if (type != 99) blob.append(char((v >> 8) & 0xFF));
        }
        data->Append();
        data->FieldByName("doc_id")->SetAsString(QStringLiteral("900"));
        data->FieldByName("data_type")->SetAsInteger(type);
        data->FieldByName("order_no")->SetAsInteger(0);
        data->FieldByName("doc_data")->SetAsBytes(blob);
        data->Post();
    }
    return data;
}

// Sends the blocks through the document as a table reply, the way a stored record arrives. A test
// must call LoadTrends before it reads values or draws. Trend index t shows data type t + 1.
struct TTrendFixture {
    explicit TTrendFixture(int seconds, const std::function<int(int, int)>& value) {
        doc = std::make_unique<TParamDocument>(nullptr, &pool);
        const TParamBytes reply = ParamTableReply(3, 102, *TrendBlocks(seconds, value));
        doc->ReceiveDataset(reply.data(), static_cast<int>(reply.size()));
        draw = std::make_unique<TDrawParam>(doc.get());
        parent.resize(980, 5 * 204 + 10);
        for (int t = 0; t < 5; ++t) {
            images[t] = new TChartImage(&parent);
            // The 960 columns stand for 960 seconds, one each, and the 200 rows for ten grid cells
            // of 20.
            images[t]->setGeometry(10, 5 + t * 204, 960, 200);
            draw->SetTrendImage(images[t], t);
        }
        parent.show();
    }
    QRgb Pixel(int t, int x, int y) { return images[t]->Canvas().pixel(x, y) & 0xFFFFFF; }
    TMemPool pool;
    std::unique_ptr<TParamDocument> doc;
    std::unique_ptr<TDrawParam> draw;
    QWidget parent;
    TChartImage* images[5] = {};
};

int TrendSample(int type, int s) {
    switch (type) {
        case 1:
            // A gap of 100 s every 1000; steady at first, then a varying rate.
            if (s % 1000 >= 100 && s % 1000 < 200) return 0;
            return s < 300 ? 107 : 100 + static_cast<int>(25 * std::sin(s / 90.0));
        case 2:
            return 83;
        case 3:
            return 18 + (s / 300) % 6;
        case 4:
            return s < 300 ? 98 : 95 + static_cast<int>(4 * std::sin(s / 150.0));
        default:
            // Temperature is stored in tenths of a degree; 370 to 377 all read back as 37.
            return 370 + (s / 600) % 8;
    }
}

}  // namespace

TEST_F(DrawParamTest, TrendsComeFromTheStoredBlocks) {
    TTrendFixture f(3600, TrendSample);
    f.draw->LoadTrends();
    ASSERT_EQ(f.draw->TrendLength(), 3600);
    EXPECT_EQ(f.draw->TrendValue(0, 0), 107);
    EXPECT_EQ(f.draw->TrendValue(0, 4), 37) << "whole degrees";
    f.draw->DrawTrends(0);
    const QRgb grid = ChartRgb(11837328);
    const QRgb red = qRgb(255, 0, 0) & 0xFFFFFF;
    EXPECT_EQ(f.Pixel(0, 0, 0), grid);
    EXPECT_EQ(f.Pixel(0, 10, 20), grid);
    // Column 10, row 11 lies between grid lines, so it shows the white ground.
    EXPECT_EQ(f.Pixel(0, 10, 11), qRgb(255, 255, 255) & 0xFFFFFF);
    // HR 107: (107 - 11) / 48 = 2 cells above the bottom of 10 rows.
    EXPECT_EQ(f.Pixel(0, 50, 160), red);
    // Seconds 100-199 hold 0, below the base: no curve there.
    for (int y = 0; y < 200; ++y) EXPECT_NE(f.Pixel(0, 150, y), red) << y;
    // Pulse 83: (83 - 11) / 48 = 1.5 cells: y = trunc(8.5 x 20).
    EXPECT_EQ(f.Pixel(1, 50, 170), red);
    SaveMonitoringScreenshot(f.parent.grab().toImage(), QStringLiteral("param_trends"));
}

TEST_F(DrawParamTest, ARecordOfADayShowsItsTrend) {
    TTrendFixture f(TDrawParam::kTrendSeconds, TrendSample);
    f.draw->LoadTrends();
    EXPECT_EQ(f.draw->TrendLength(), TDrawParam::kTrendSeconds);
    EXPECT_EQ(f.draw->TrendValue(TDrawParam::kTrendSeconds - 1, 1), 83);
    // The index one past the last second reads as 0.
    EXPECT_EQ(f.draw->TrendValue(TDrawParam::kTrendSeconds, 1), 0);
    // Starting 960 seconds before the end fills the image exactly, up to the last stored second.
    f.draw->DrawTrends(TDrawParam::kTrendSeconds - 960);
    EXPECT_EQ(f.Pixel(1, 500, 170), qRgb(255, 0, 0) & 0xFFFFFF);
    // Nothing beyond the last second.
    f.draw->DrawTrends(TDrawParam::kTrendSeconds - 100);
    // Only columns 0 to 99 have data now. The pulse is a constant 83, so column 200 was red at
    // this row in the drawing before; the new one must also have cleared it.
    EXPECT_NE(f.Pixel(1, 200, 170), qRgb(255, 0, 0) & 0xFFFFFF);
    EXPECT_EQ(f.Pixel(1, 50, 170), qRgb(255, 0, 0) & 0xFFFFFF);
}

TEST_F(DrawParamTest, WavesAsTheWardSeesThem) {
    // ECG and pleth at code 1 and respiration at code 0 all move one column for two samples: 128
    // columns a second for the first four strips, 64 for respiration.
    for (int c = 0; c < 5; ++c) m_Draw->SetChannelSpeed(c, c == 4 ? 0 : 1);
    for (int s = 0; s < 8; ++s) {
        TEcgItem item;
        TParamBytes m = ParamEcgMessage(3, item);
        // A beat a second: flat, a P wave, a sharp QRS and a T wave.
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i) {
                double v = 0;
                v += 12 * std::exp(-std::pow((i - 40) / 8.0, 2));
                // The spike climbs 14 a sample to 98 at i = 77, then falls from 92 to -6. The
                // factor shrinks it to three quarters on the second lead and half on the third.
                v += (i >= 70 && i < 78) ? (i - 70) * 14.0 * (1.0 - c * 0.25) : 0;
                v += (i >= 78 && i < 86) ? (86 - i) * 14.0 * (1.0 - c * 0.25) - 20 : 0;
                v += 20 * std::exp(-std::pow((i - 150) / 18.0, 2));
                // Samples start at byte 10, 256 a lead, so the three leads end at 10 + 768 = 778,
                // where the respiration bytes begin.
                m[static_cast<size_t>(10 + c * 256 + i)] =
                    static_cast<std::uint8_t>(std::clamp(128 + v, 0.0, 255.0));
            }
        // A breath lasts 512 samples, four messages; s * 128 carries the phase on, so the curve
        // has no jump between seconds.
        for (int i = 0; i < 128; ++i)
            m[static_cast<size_t>(778 + i)] =
                static_cast<std::uint8_t>(128 + 60 * std::sin(2 * std::numbers::pi * (s * 128 + i) / 512.0));
        m_Doc->AddRealData(m.data(), static_cast<int>(m.size()), 2);
        m_Draw->TakeRealData(20);
        TParamBytes p = ParamSpO2Message(3, 98, 75);
        for (int i = 0; i < 256; ++i)
            p[static_cast<size_t>(10 + i)] =
                static_cast<std::uint8_t>(64 + 50 * std::sin(2 * std::numbers::pi * i / 256.0));
        m_Doc->AddRealData(p.data(), static_cast<int>(p.size()), 2);
        m_Draw->TakeRealData(21);
        // In the first second 13 steps of 10 and 7 of 5 read 165 of the 256 ECG samples. The other
        // 91 stay waiting and raise the budget after the next message.
        for (int step = 0; step < 20; ++step) m_Draw->DrawWaves();
    }
    EXPECT_TRUE(ImageHas(m_Boxes[4]->Canvas(), qRgb(255, 255, 0) & 0xFFFFFF)) << "respiration in yellow";
    const QString file = SaveMonitoringScreenshot(m_Parent.grab().toImage(), QStringLiteral("param_waves"));
    // The file is read back from disk; an image that fails to load is null and has width 0.
    EXPECT_TRUE(QImage(file).width() > 0);
}
