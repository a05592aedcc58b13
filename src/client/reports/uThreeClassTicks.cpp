/*
 * Turns the findings of a channel into the list of ticked page variables, and picks the stretch of
 * the record to assess. ThreeClassTicks goes through the findings once, counting normal answers
 * and noting any abnormal one; the conclusion rests on these two alone. Lengths are in samples, 75
 * to the minute.
 */
#include "uThreeClassTicks.h"

#include <algorithm>

const std::vector<QString>& ThreeClassVariables() {
    static const std::vector<QString> names = [] {
        std::vector<QString> v;
        const int rows[][2] = {{1, 4}, {2, 5}, {3, 4}, {4, 4}, {5, 5}, {6, 3}, {7, 3}, {8, 3}};
        for (const auto& r : rows)
            for (int i = 1; i <= r[1]; ++i) v.push_back(QStringLiteral("[R%1%2]").arg(r[0]).arg(i));
        return v;
    }();
    return names;
}

bool ThreeClassWindow(int sampleCount, int selStart, int& start, int& length) {
    // 750 samples are 10 minutes; a shorter record leaves start and length untouched.
    if (sampleCount < 750) return false;
    start = selStart;
    length = sampleCount;
    if (sampleCount > 4500) {
        length = 4500;
        if (start + 4500 > sampleCount) start = sampleCount - 4499;
    }
    start = std::max(start, 0);
    return true;
}

int ThreeClassAccelerationEntry(int length) {
    // One entry for every 2 minutes above 10: 1500 samples give (20 - 10) / 2 = 5, and 4500 give
    // 25.
    return std::clamp((length / 75 - 10) / 2, 0, 25);
}

std::vector<QString> ThreeClassTicks(const TThreeClassFindings& f) {
    std::vector<QString> ticks;
    int normal = 0;
    bool abnormal = false;
    auto tick = [&ticks](const char* name) { ticks.push_back(QString::fromLatin1(name)); };
    // baseline
    if (f.Baseline >= 110 && f.Baseline <= 160) {
        tick("[R11]");
        ++normal;
    } else if (f.Baseline > 160) {
        tick("[R12]");
    } else if (f.Variability != 0) {
        tick("[R13]");
    } else {
        tick("[R14]");
        abnormal = true;
    }
    // variability
    if (f.Variability >= 6 && f.Variability <= 25) {
        tick("[R21]");
        ++normal;
    } else if (f.Variability == 0 && f.Baseline < 110 && (f.Variable > 0 || f.Late > 0)) {
        // This case must be tested before the plain zero variability below, which would otherwise
        // take it and lose the abnormal mark.
        tick("[R25]");
        abnormal = true;
    } else if (f.Variability == 0) {
        tick("[R22]");
    } else if (f.Variability > 25) {
        tick("[R24]");
    } else {
        tick("[R23]");
    }
    // accelerations and early decelerations: both answers count as normal
    tick(f.Accelerations > 0 ? "[R31]" : "[R32]");
    ++normal;
    tick(f.Early > 0 ? "[R41]" : "[R42]");
    ++normal;
    // variable and prolonged decelerations
    if (f.Prolonged > 0) {
        // A prolonged deceleration takes this row whatever the variable ones are, and counts as
        // neither normal nor abnormal.
        tick("[R53]");
    } else if (f.Variable == 0) {
        tick("[R51]");
        ++normal;
    } else if (f.Variability == 0) {
        tick("[R55]");
        abnormal = true;
    } else if (f.Variability > 0 && f.Variability < 26) {
        tick("[R52]");
    } else {
        tick("[R54]");
    }
    // late decelerations
    if (f.Late == 0) {
        tick("[R61]");
        ++normal;
    } else if (f.Variability == 0) {
        tick("[R63]");
        abnormal = true;
    } else {
        tick("[R62]");
    }
    // Two of the six are counted every time, so the other four must be normal as well. Baseline
    // 140, variability 10 and no decelerations reach 6; baseline 170 instead gives 5 and nothing
    // abnormal, hence [R82].
    if (normal == 6)
        tick("[R81]");
    else if (abnormal)
        tick("[R83]");
    else
        tick("[R82]");
    return ticks;
}
