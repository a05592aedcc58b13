/*
 * Checks the trace generator through the samples that Next returns. One test compares traces of
 * equal and different seeds point by point; the other takes two hours for each of three seeds and
 * holds the median, the episode counts and the mother's values against plausible limits. TakeTrace
 * starts a fresh generator each time, so a trace depends only on its seed and length.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "uCtgTrace.h"

using namespace kvmon;

namespace {

std::vector<CtgSample> TakeTrace(uint32_t seed, int points) {
    TCtgTrace trace(seed);
    std::vector<CtgSample> out;
    for (int i = 0; i < points; ++i) out.push_back(trace.Next());
    return out;
}

// Episodes where pred holds for at least minPoints points in a row.
template <typename Pred>
int CountEpisodes(const std::vector<CtgSample>& s, int minPoints, Pred pred) {
    int episodes = 0, run = 0;
    for (const CtgSample& x : s) {
        run = pred(x) ? run + 1 : 0;
        // Equality counts a run once, when it reaches the minimum: with minPoints 3, a run of 5
        // adds one episode at its third point.
        if (run == minPoints) ++episodes;
    }
    return episodes;
}

}  // namespace

TEST(CtgTrace, SameSeedSameTraceOtherSeedOther) {
    const auto a = TakeTrace(7, 500), b = TakeTrace(7, 500), c = TakeTrace(8, 500);
    int diff = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].fhr, b[i].fhr);
        EXPECT_EQ(a[i].toco, b[i].toco);
        EXPECT_EQ(a[i].mark, b[i].mark);
        EXPECT_EQ(a[i].hr, b[i].hr);
        diff += a[i].fhr != c[i].fhr;
    }
    // Different traces still agree at some points by chance, so more than 100 of the 500 must
    // differ, not all.
    EXPECT_GT(diff, 100);
}

TEST(CtgTrace, TwoHoursLookLikeLabour) {
    const int points = 2 * 60 * 75;
    for (uint32_t seed : {1u, 2u, 3u}) {
        const auto s = TakeTrace(seed, points);
        std::vector<int> fhr;
        for (const auto& x : s) fhr.push_back(x.fhr);
        // This reorders fhr, which is a copy; s keeps its time order for the episode counts below.
        std::nth_element(fhr.begin(), fhr.begin() + points / 2, fhr.end());
        const int median = fhr[points / 2];
        EXPECT_GE(median, 130) << seed;
        EXPECT_LE(median, 152) << seed;

        // Variability: neither flat nor wild within a minute.
        const auto minute = std::minmax_element(s.begin() + 3000, s.begin() + 3075,
                                                [](auto& x, auto& y) { return x.fhr < y.fhr; });
        const int band = minute.second->fhr - minute.first->fhr;
        EXPECT_GE(band, 5) << seed;

        // Contractions every 2 to 4 minutes: 30 to 60 in two hours.
        int tonusMax = 0;
        for (const auto& x : s) tonusMax = std::max<int>(tonusMax, x.toco);
        // Even the weakest contraction, 35 above a tonus of 8, stays over this level for about 24
        // of its 75 points, while a spike of noise does not last ten.
        const int contractions = CountEpisodes(s, 10, [](const CtgSample& x) { return x.toco >= 35; });
        EXPECT_GE(contractions, 28) << seed;
        EXPECT_LE(contractions, 61) << seed;
        EXPECT_LE(tonusMax, 100);

        // Accelerations of 15 bpm for 15 s, decelerations now and then, movement marks.
        const int accels = CountEpisodes(s, 12, [&](const CtgSample& x) { return x.fhr >= median + 12; });
        const int decels = CountEpisodes(s, 12, [&](const CtgSample& x) { return x.fhr <= median - 12; });
        const auto marks = std::count_if(s.begin(), s.end(), [](auto& x) { return x.mark; });
        EXPECT_GE(accels, 10) << seed;
        EXPECT_GE(decels, 1) << seed;
        // A contraction brings a deceleration with probability 0.2, so half of them is a generous
        // upper limit.
        EXPECT_LE(decels, contractions / 2) << seed;
        EXPECT_GE(marks, 30) << seed;

        // The mother: plausible values and a cuff reading every five minutes.
        const auto nibp = std::count_if(s.begin(), s.end(), [](auto& x) { return x.nibp.has_value(); });
        // One reading every 375 points makes exactly 24 in 9000, whatever the seed.
        EXPECT_EQ(nibp, 24) << seed;
        for (const auto& x : s) {
            // ASSERT ends the test at the first bad sample instead of reporting thousands.
            ASSERT_GE(x.hr, 60);
            ASSERT_LE(x.hr, 120);
            ASSERT_GE(x.spo2, 94);
            ASSERT_LE(x.spo2, 100);
            ASSERT_GE(x.temp, 360);
            ASSERT_LE(x.temp, 380);
        }
    }
}
