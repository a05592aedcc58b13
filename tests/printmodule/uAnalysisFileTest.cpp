/*
 * Checks the score calculator and the analysis file reader, which both work on the shared
 * analysisParams(). The score tests start from parameters that earn full points, change one or two
 * of them, run the calculator and read scoreItems() and the total. The file test builds byte
 * images with values at fixed offsets, writes them to a temporary folder and reads them back. As
 * the shared state survives from one call to the next, several checks are about what must be kept
 * and what must be cleared.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <string>

#include "uAnalysisFile.h"

namespace {

// Parameters that score 2 on every item of every method.
TAnalysisParams GoodParams(int32_t method) {
    // Zero initialisation also means no decelerations of any kind, which is what earns full points
    // for that item.
    TAnalysisParams p{};
    p.baseline = 140;
    p.amplitude = 15;
    p.frequency = 7;
    p.accelerations = 5;
    p.accelDuration = 20;
    p.accelAmplitude = 20;
    p.fetalMovements = 5;
    p.scoreMethod = method;
    return p;
}

// Writes in binary mode and takes the length from the string, so embedded zero bytes reach the
// file. An existing file of that name is replaced. Returns the full path, ready to be passed to
// the reader.
std::string WriteFile(const QTemporaryDir& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir.path().toStdString() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

}  // namespace

TEST(AnalysisScores, ItemBoundariesOfTheFourMethods) {
    using TSet = std::function<void(TAnalysisParams&)>;
    // One boundary check: set alters the full-score parameters, and slot is the index in
    // scoreItems() that must then hold points. For Fischer at baseline 181, slot 0 falls from 2 to
    // 0 and the total from 10 to 8.
    struct TCase {
        const char* what;
        int32_t method;
        TSet set;
        // The meaning of a slot depends on the method: slot 4 holds decelerations for Fischer and
        // Krebs but movements for NST, while Krebs keeps movements in slot 5.
        int slot;
        int32_t points;
    } cases[] = {
        {"Fischer baseline 180", kScoreFischer, [](auto& p) { p.baseline = 180; }, 0, 1},
        {"Fischer baseline 181", kScoreFischer, [](auto& p) { p.baseline = 181; }, 0, 0},
        {"Fischer baseline 160", kScoreFischer, [](auto& p) { p.baseline = 160; }, 0, 2},
        {"Fischer baseline 161", kScoreFischer, [](auto& p) { p.baseline = 161; }, 0, 1},
        {"Fischer baseline 109", kScoreFischer, [](auto& p) { p.baseline = 109; }, 0, 1},
        {"Fischer baseline 99", kScoreFischer, [](auto& p) { p.baseline = 99; }, 0, 0},
        {"NST baseline 200", kScoreNST, [](auto& p) { p.baseline = 200; }, 0, 1},
        {"Krebs baseline 200", kScoreKrebs, [](auto& p) { p.baseline = 200; }, 0, 0},
        {"CST baseline 200", kScoreCST, [](auto& p) { p.baseline = 200; }, 0, 0},
        {"Krebs amplitude 26", kScoreKrebs, [](auto& p) { p.amplitude = 26; }, 2, 1},
        {"Krebs amplitude 25", kScoreKrebs, [](auto& p) { p.amplitude = 25; }, 2, 2},
        {"Fischer amplitude 26", kScoreFischer, [](auto& p) { p.amplitude = 26; }, 2, 2},
        {"Fischer amplitude 31", kScoreFischer, [](auto& p) { p.amplitude = 31; }, 2, 1},
        {"Fischer amplitude 4", kScoreFischer, [](auto& p) { p.amplitude = 4; }, 2, 0},
        {"Fischer frequency 2", kScoreFischer, [](auto& p) { p.frequency = 2; }, 1, 1},
        {"Krebs frequency 2", kScoreKrebs, [](auto& p) { p.frequency = 2; }, 1, 0},
        {"Fischer frequency 6", kScoreFischer, [](auto& p) { p.frequency = 6; }, 1, 1},
        {"Fischer accelerations 4", kScoreFischer, [](auto& p) { p.accelerations = 4; }, 3, 1},
        {"Fischer accelerations 0", kScoreFischer, [](auto& p) { p.accelerations = 0; }, 3, 0},
        {"Krebs 3 decels early", kScoreKrebs, [](auto& p) { p.decelerations = 3, p.earlyDecels = 1; }, 4, 2},
        {"Krebs 3 decels", kScoreKrebs, [](auto& p) { p.decelerations = 3; }, 4, 0},
        {"Krebs 1 decel", kScoreKrebs, [](auto& p) { p.decelerations = 1; }, 4, 1},
        {"Fischer late and variable", kScoreFischer,
         [](auto& p) { p.decelerations = 2, p.lateDecels = 1, p.variableDecels = 1; }, 4, 0},
        {"Fischer variable only", kScoreFischer, [](auto& p) { p.decelerations = 2, p.variableDecels = 1; }, 4, 1},
        {"Fischer decels, neither kind", kScoreFischer, [](auto& p) { p.decelerations = 2; }, 4, 2},
        {"CST periodic only", kScoreCST, [](auto& p) { p.accelerations = 3, p.periodicAccels = 1; }, 3, 1},
        {"CST both", kScoreCST, [](auto& p) { p.accelerations = 3, p.periodicAccels = p.sporadicAccels = 1; }, 3, 2},
        {"CST neither", kScoreCST, [](auto& p) { p.accelerations = 3; }, 3, 2},
        {"CST no accelerations", kScoreCST, [](auto& p) { p.accelerations = 0, p.periodicAccels = 1; }, 3, 0},
        {"NST movements 2", kScoreNST, [](auto& p) { p.fetalMovements = 2; }, 4, 1},
        {"NST movements 3", kScoreNST, [](auto& p) { p.fetalMovements = 3; }, 4, 2},
        {"Krebs movements 4", kScoreKrebs, [](auto& p) { p.fetalMovements = 4; }, 5, 1},
        {"Krebs movements 5", kScoreKrebs, [](auto& p) { p.fetalMovements = 5; }, 5, 2},
        {"NST duration 14", kScoreNST, [](auto& p) { p.accelDuration = 14; }, 1, 1},
        {"NST duration 9", kScoreNST, [](auto& p) { p.accelDuration = 9; }, 1, 0},
        {"NST accel amplitude 15", kScoreNST, [](auto& p) { p.accelAmplitude = 15; }, 3, 2},
    };
    for (const TCase& c : cases) {
        // A fresh start for each case, so a change made by the previous one cannot affect this
        // score.
        analysisParams() = GoodParams(c.method);
        c.set(analysisParams());
        ASSERT_TRUE(RunScoreCalculator()) << c.what;
        EXPECT_EQ(scoreItems()[c.slot], c.points) << c.what;
        // Slot 5 belongs to Krebs alone and keeps its old value under other methods. After "Krebs
        // movements 5" it holds 2, so adding six slots for "NST duration 14" would give 11 instead
        // of 9.
        const int items = c.method == kScoreKrebs ? 6 : 5;
        int32_t sum = 0;
        for (int i = 0; i < items; ++i) sum += scoreItems()[i];
        EXPECT_EQ(analysisParams().totalScore, sum) << c.what;
    }
    analysisParams() = GoodParams(kScoreKrebs);
    RunScoreCalculator();
    // Six items of 2 points for Krebs; Fischer below has five, hence 10.
    EXPECT_EQ(analysisParams().totalScore, 12);
    analysisParams() = GoodParams(kScoreFischer);
    RunScoreCalculator();
    EXPECT_EQ(analysisParams().totalScore, 10);
}

TEST(AnalysisScores, AnUnknownMethodKeepsScoresAndNstKeepsTheKrebsMovementSlot) {
    analysisParams() = GoodParams(kScoreKrebs);
    // Three movements score 1, a value that can be told apart from both an erased slot and full
    // points.
    analysisParams().fetalMovements = 3;
    RunScoreCalculator();
    ASSERT_EQ(scoreItems()[5], 1);
    // These parameters have 5 movements again, so slot 5 would become 2 if NST wrote it.
    analysisParams() = GoodParams(kScoreNST);
    RunScoreCalculator();
    EXPECT_EQ(scoreItems()[5], 1) << "NST writes five slots";
    const int32_t total = analysisParams().totalScore;
    // scoreItems() points at the live array, so the values are copied before the next call.
    const std::vector<int32_t> before(scoreItems(), scoreItems() + kScoreItemCount);
    analysisParams().scoreMethod = 25;
    // The baseline is moved as well, so that an item rescored before the method is refused could
    // show up in the comparison.
    analysisParams().baseline = 50;
    EXPECT_FALSE(RunScoreCalculator());
    EXPECT_EQ(std::vector<int32_t>(scoreItems(), scoreItems() + kScoreItemCount), before);
    EXPECT_EQ(analysisParams().totalScore, total);
}

TEST(AnalysisFile, ReadsBothBlocksAndShowsZerosWhereTheFileEnds) {
    QTemporaryDir dir;
    EXPECT_FALSE(ReadAnalysisFile(dir.path().toStdString() + "/missing.nns"));

    // The result block takes 1024 bytes and the parameters 108, ending with the integer at offset
    // 104. The 20 extra bytes check that a longer file is accepted.
    std::string full(1132 + 20, '\0');
    full[24] = 3;
    full[25] = 2;
    // Two characters of three UTF-8 bytes each; the zero fill behind them terminates the string.
    std::memcpy(&full[64], "结论", 6);
    const int32_t baseline = 135, method = kScoreKrebs, sporadic = 1;
    std::memcpy(&full[1024], &baseline, 4);
    std::memcpy(&full[1024 + 64], &method, 4);
    std::memcpy(&full[1024 + 104], &sporadic, 4);
    ASSERT_TRUE(ReadAnalysisFile(WriteFile(dir, "A1.nns", full)));
    EXPECT_EQ(analysisResult().testClass, 3);
    EXPECT_EQ(analysisResult().waveType, 2);
    EXPECT_STREQ(analysisResult().conclusion, "结论");
    EXPECT_EQ(analysisParams().baseline, 135);
    EXPECT_EQ(analysisParams().scoreMethod, kScoreKrebs);
    EXPECT_EQ(analysisParams().sporadicAccels, 1);

    // 1100 bytes: the result block whole and 76 bytes of the parameters; the
    // rest is zero, never the previous recording's values.
    std::string shorter = full.substr(0, 1100);
    // A baseline other than the first file's 135 proves that the second file was really read.
    const int32_t other = 120;
    std::memcpy(&shorter[1024], &other, 4);
    ASSERT_TRUE(ReadAnalysisFile(WriteFile(dir, "B1.nns", shorter)));
    EXPECT_EQ(analysisParams().baseline, 120);
    // The method sits at bytes 64 to 67 of the parameters, inside the 76 that remain.
    EXPECT_EQ(analysisParams().scoreMethod, kScoreKrebs);
    // Offset 104 is cut off. The first file left a 1 here, so 0 shows that the old value was
    // cleared.
    EXPECT_EQ(analysisParams().sporadicAccels, 0);
    EXPECT_EQ(analysisParams().fhrChannel, 0);
}
