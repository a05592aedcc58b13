#pragma once
// The three-category assessment (NST, CST/OCT, FIGO) as functions of a
// choice state: the criterion groups with their choices, names and stored
// codes (one table for the form, its save, its load and the report's ticks),
// the automatic fill from one engine run over the window, and the overall
// result of each page. Free of widgets.
#include <QString>
#include <array>
#include <vector>

struct ansisRESULTNew;

namespace ThreeAnalyse {

constexpr int kSamplesPerMinute = 75;
constexpr int kNoChoice = -1;

enum TPage { pNst, pCst, pFigo, kPageCount };

// The criterion groups, page by page, in the order of their choices' names.
enum TGroup {
    gNstBaseline, gNstVariability, gNstAcceleration, gNstDeceleration,
    gCstBaseline, gCstVariability, gCstAcceleration, gCstEarly, gCstLate, gCstVariable, gCstProlonged, gCstSine,
    gFigoBaseline, gFigoVariability, gFigoAcceleration, gFigoEarly, gFigoLate, gFigoVariable, gFigoProlonged,
    gFigoSine,
    kGroupCount
};

struct TChoice {
    const char* Name;     // the radio button's object name
    const char* Caption;  // its caption
    int Code;             // what the saved row holds
};

struct TGroupInfo {
    TPage Page;
    const char* Field;  // the saved row's field
    const char* Title;  // the group's heading on the page
    std::vector<TChoice> Choices;
    // Which choice a loaded code checks when it matches none (kNoChoice: none).
    int LoadFallback;
};

const TGroupInfo& Group(TGroup group);
// The result choices of a page ("RadioButtonT1" ... "RadioButtonG3").
const std::array<TChoice, 3>& Results(TPage page);

// The NST acceleration group's choices: 0-2 from 32 weeks, 3-5 under 32 weeks.
constexpr int kNstAccOver32 = 0;
constexpr int kNstAccUnder32 = 3;

// The checked choice of every group (kNoChoice when none).
struct TChoiceState {
    TChoiceState() { Checked.fill(kNoChoice); }
    std::array<int, kGroupCount> Checked;
    int& operator[](TGroup group) { return Checked[group]; }
    int operator[](TGroup group) const { return Checked[group]; }
    bool Is(TGroup group, int choice) const { return Checked[group] == choice; }
};

// The choice of a name ("RadioButtonN4" -> {gNstBaseline, 3}); false when it names no criterion choice.
bool FindChoice(const QString& name, TGroup& group, int& choice);
// The code a group's checked choice saves; kNoChoice when none is checked.
int CodeOf(const TChoiceState& state, TGroup group);
// The choice a saved code checks: the matching choice, else the group's fallback.
// The NST accelerations take the gestational group (first choice index).
int ChoiceForCode(TGroup group, int code, int firstChoice = 0);
// The saved sine code: the choice's code, 5 when neither is checked.
int SineCode(const TChoiceState& state, TGroup group);

// The measured values, as the edits show them ("N/A" before an analysis).
struct TMeasuredValues {
    QString Contractions = QStringLiteral("N/A");
    QString Strength = QStringLiteral("N/A");
    QString Interval = QStringLiteral("N/A");
    QString Duration = QStringLiteral("N/A");
    QString ShortTermVariation = QStringLiteral("N/A");
    QString Baseline = QStringLiteral("N/A");      // FBL
    QString Variability = QStringLiteral("N/A");   // FVar
    QString Accelerations = QStringLiteral("N/A"); // FAcc
    QString Movements = QStringLiteral("N/A");     // FTD
    QString Early = QStringLiteral("N/A");         // FED
    QString Late = QStringLiteral("N/A");          // FLD
    QString Variable = QStringLiteral("N/A");      // FVD
    QString Prolonged = QStringLiteral("N/A");     // FPD
    QString DecelerationsPerContraction = QStringLiteral("N/A");  // FDECUC
};

// Contraction statistics of the window, in samples (0 = none found).
struct TContractionStats {
    int MinInterval = 0;
    int MaxInterval = 0;
    int AvgInterval = 0;
    int MinDuration = 0;
    int MaxDuration = 0;
};

struct TMark {
    int Offset;  // samples from the window start
    int Type;    // 2 acceleration, 4 early, 5 late, 6 variable, 7 contraction, 8 prolonged
};

struct TFillInput {
    int Length = 0;                          // window length in samples
    const ansisRESULTNew* Result = nullptr;  // null: the engine refused the window
    bool Over32Weeks = false;
    int FirstHalfBaseline = 0;   // 0 when that run was refused
    int SecondHalfBaseline = 0;
};

struct TFillOutput {
    TMeasuredValues Values;
    TContractionStats Stats;
    std::vector<TMark> Marks;
};

// The automatic fill: unchecks the groups the rules set (every criterion but
// the sinusoidal ones), then checks what the result says. A refused run
// leaves those groups empty, the values "N/A" and no marks; the baseline
// rise of the two half windows is checked either way.
TFillOutput Fill(TChoiceState& state, const TFillInput& input);

// True when a count of late or variable decelerations is recurrent: at least
// half the contractions ("反复出现"); below half it is "有".
bool Recurrent(int decelerations, int contractions);

// The overall result of each page: 0 category I / normal, 1 II / atypical, 2 III / abnormal.
std::array<int, kPageCount> Classify(const TChoiceState& state);

}  // namespace ThreeAnalyse
