#pragma once
// The three-category assessment of one FHR channel: the analysis window of
// a record and the findings that get their tick ("√") on the page.
#include <QString>
#include <vector>

struct TThreeClassFindings {
    int Baseline = 0;
    int Variability = 0;
    int Early = 0;
    int Variable = 0;
    int Late = 0;
    int Prolonged = 0;
    int Accelerations = 0;  // the acceleration series' entry of the window
};

// All 31 tick variables of the page, "[R11]" … "[R83]".
const std::vector<QString>& ThreeClassVariables();
// The window of a record of sampleCount samples from selStart: false under
// 10 minutes. At most 60 minutes, kept inside the record.
bool ThreeClassWindow(int sampleCount, int selStart, int& start, int& length);
// The entry of the acceleration series for a window of length samples.
int ThreeClassAccelerationEntry(int length);
// One variable of each row and the conclusion, in row order.
std::vector<QString> ThreeClassTicks(const TThreeClassFindings& f);
