/*
 * Puts bytes into a record's wave ring, calls UpdateWave by hand in place of a timer, and reads
 * back the read index, the sweep column and canvas pixels. Make builds the document on the
 * fixture's record, so settings that matter at start are written before it. A step takes a number
 * of points that depends on the backlog, and the speed mode then decides how many of them move the
 * column.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "uChartTestSupport.h"

namespace {

struct TWaveFixture : TChartFixture {
    TWaveFixture(int format) {
        record.HasWave = true;
        record.WaveFormat = format;
        record.WaveGain = 5;
    }
};

}  // namespace

TEST(DrawDocumentWave, PointsPerStepAtEachBacklogBound) {
    struct TCase {
        int Format;
        int Backlog;
        int Points;
    };
    // The highest bound of format 1 lies between 300 and 301: 13 points, then 20. Format 2 counts
    // its backlog in bytes, two to a point: 11 bytes give 5 points, the read index stops at 10 and
    // the odd byte waits.
    const TCase cases[] = {{1, 301, 20},  {1, 300, 13}, {1, 91, 13},   {1, 90, 8},    {1, 9, 8},
                           {1, 8, 8},     {1, 3, 3},    {2, 3002, 50}, {2, 3001, 32}, {2, 1002, 32},
                           {2, 1000, 25}, {2, 802, 25}, {2, 800, 20},  {2, 602, 20},  {2, 600, 10},
                           {2, 182, 10},  {2, 180, 5},  {2, 12, 5},    {2, 11, 5},    {2, 4, 2}};
    for (const TCase c : cases) {
        TWaveFixture f(c.Format);
        TDrawDocument2& d = f.Make();
        f.record.PutWaveBytes(std::vector<std::uint8_t>(size_t(c.Backlog), 130));
        d.UpdateWave();
        EXPECT_EQ(d.GetWaveReadPos(), c.Format == 2 ? 2 * c.Points : c.Points)
            << c.Format << " " << c.Backlog;
    }
}

TEST(DrawDocumentWave, ReadIndexWrapsAndOldDataIsNotReplayed) {
    TWaveFixture f(1);
    // Starting in the last slot makes a single byte carry the index over the ring's end to 0. The
    // reader begins at the write position, so the first UpdateWave finds nothing to draw.
    f.record.WaveWritePos = kChartWaveRingSize - 1;
    TDrawDocument2& d = f.Make();
    EXPECT_EQ(d.GetWaveReadPos(), kChartWaveRingSize - 1);
    d.UpdateWave();
    EXPECT_EQ(d.GetWaveX(), 0);
    f.record.PutWaveBytes({140});
    d.UpdateWave();
    EXPECT_EQ(d.GetWaveReadPos(), 0);
    EXPECT_EQ(d.GetWaveX(), 1);
}

TEST(DrawDocumentWave, EraseAheadAndTheEcgText) {
    TWaveFixture f(1);
    TDrawDocument2& d = f.Make();
    // Grey differs from the white of the erased gap, so a column still grey has not been touched.
    f.wave->Canvas().fill(QColor(200, 200, 200));
    for (int step = 0; step < 20; ++step) {
        f.record.PutWaveBytes(std::vector<std::uint8_t>(8, std::uint8_t(step % 2 ? 140 : 150)));
        d.UpdateWave();
    }
    ASSERT_EQ(d.GetWaveX(), 160);
    QImage& canvas = f.wave->Canvas();
    for (int y = 0; y < canvas.height(); y += 7)
        EXPECT_EQ(canvas.pixel(d.GetWaveX() + 4, y) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(canvas.pixel(d.GetWaveX() + 6, 3) & 0xFFFFFF, 0xC8C8C8u);
    bool blue = false;
    for (int y = 0; y < canvas.height(); ++y) blue = blue || (canvas.pixel(120, y) & 0xFFFFFF) == 0x0000FF;
    EXPECT_TRUE(blue);
    int dark = 0;
    // The blue limit keeps pixels of the blue trace out of the count, leaving the dark text.
    for (int y = canvas.height() / 2; y < canvas.height() / 2 + 14; ++y)
        for (int x = 10; x < 40; ++x)
            dark += qRed(canvas.pixel(x, y)) < 60 && qBlue(canvas.pixel(x, y)) < 60 ? 1 : 0;
    EXPECT_GT(dark, 10);
}

TEST(DrawDocumentWave, SpeedModeFilters) {
    struct TCase {
        int Monitor;
        int Code;
        int Mode;
        int Shown;  // of ring points 0..49
    };
    // 3002 bytes make one step take 50 points. Modes 3, 4 and 5 show one, two and four fifths of
    // them: 10, 20 and 40.
    for (const TCase c : {TCase{0, 0, 0, 9}, TCase{0, 1, 1, 17}, TCase{0, 2, 2, 35}, TCase{1, 0, 3, 10},
                          TCase{1, 1, 4, 20}, TCase{1, 2, 5, 40}, TCase{2, 0, 5, 40}}) {
        TWaveFixture f(2);
        f.config->Monitor = c.Monitor;
        TDrawDocument2& d = f.Make();
        d.SetWaveSpeed(c.Code);
        EXPECT_EQ(d.GetWaveSpeedMode(), c.Mode);
        f.record.PutWaveBytes(std::vector<std::uint8_t>(3002, 0));
        d.UpdateWave();
        EXPECT_EQ(d.GetWaveX(), c.Shown) << c.Mode;
    }
}

TEST(DrawDocumentWave, EcgScreenshot) {
    TWaveFixture f(2);
    f.record.WaveGain = 4;
    TDrawDocument2& d = f.Make();
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 4000; ++i) {
        const int phase = i % 180;
        int v = 0;
        if (phase >= 20 && phase < 40) v = int(18 * std::sin((phase - 20) * 3.14159 / 20));  // P
        if (phase >= 55 && phase < 60) v = -20 * (phase - 55);                               // Q
        if (phase >= 60 && phase < 70) v = -100 + 26 * (phase - 60);                         // R up
        if (phase >= 70 && phase < 80) v = 160 - 19 * (phase - 70);                          // R down, S
        if (phase >= 80 && phase < 86) v = -30 + 5 * (phase - 80);
        if (phase >= 110 && phase < 150) v = int(35 * std::sin((phase - 110) * 3.14159 / 40));  // T
        // Samples go in as signed 16-bit words, low byte first: -100 is FF9C, stored as 9C, FF.
        const auto word = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
        bytes.push_back(std::uint8_t(word & 0xFF));
        bytes.push_back(std::uint8_t(word >> 8));
    }
    f.record.PutWaveBytes(bytes);
    for (int step = 0; step < 19; ++step) d.UpdateWave();
    EXPECT_GT(d.GetWaveX(), 300);
    SaveMonitoringScreenshot(f.wave->Canvas(), QStringLiteral("ctg_wave"));
}
