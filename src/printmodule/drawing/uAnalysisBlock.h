#pragma once

// The analysis band of the landscape and simple pages: the header lines,
// the score table of the method the analysis used with this case's values
// and points, the measured values, waveform and verdict, the total, the red
// disclaimer, the conclusion, the signature field and the paper-speed line.
// One routine for the four page forms; what differs is a row of data.

#include <QString>
#include <array>

class TPageCanvas;

// The criteria texts of one score table row: item, 0, 1 and 2 points.
struct TScoreCriteria {
    const char* item;
    const char* points[3];
};

// Rows 1..6 of the score table of scoreMethod (20 FISCHER, 21 NST, 22 CST,
// 30 KREBS; another code fills row 1 only, with the non-NST baseline
// criteria); an empty row has a null item. krebsNoDecelText is the KREBS
// deceleration row's 0-point text, the one criterion the pages word apart.
std::array<TScoreCriteria, 6> ScoreCriteriaRows(int scoreMethod, const char* krebsNoDecelText);
// The value and score of row k (1..6) of scoreMethod, as the table prints them.
int ScoreRowValue(int scoreMethod, int row);
int ScoreRowScoreItem(int scoreMethod, int row);

// Texts of the analysis data shared by the analysis blocks.
QString MinutesSecondsText(int samples);                 // "1分4秒" at 75 samples a minute
QString WaveformText(int waveType);  // "波型：平滑", "波型：      "
QString VerdictText(int testClass);                      // "NST：有反应", "试验结果：    "
QString TotalScoreText(int scoreMethod, int totalScore);  // "KREBS评分 得分=7", "" for another code
QString FormatFloat2(double value);                      // two decimals, half away from zero

// What the four page forms do differently.
struct TAnalysisBlockForm {
    // Header cells go in a column while the next item is below this (the
    // third simple page writes its first comment line in a column too).
    int columnItemsBelow = 9;
    const char* krebsNoDecelText = "   >1";
    // The second and third simple pages: "分析备注：" with the conclusion, then
    // "诊    断：" alone, then "诊断结果：" and the date field.
    bool remarksLines = false;
    QString speedLabel = QStringLiteral("走纸速度：");
    std::array<int, 5> secondsPerSquare{60, 30, 20, 30, 60};
    bool simpleScaledTexts = false;
    bool pageMark = false;        // "   第2页 共3页" after the speed line
    bool separationText = true;   // the twin text in the speed line
    bool landscape = true;        // the maternal ECG texts and the chart height and scale
    double chartTopCm = 7.45;
};
TAnalysisBlockForm LandscapeAnalysisForm();
// form 1, 2 or 3: TfrmSimpleCTG, TfrmSimpleCTG2, TfrmSimpleCTG3.
TAnalysisBlockForm SimpleAnalysisForm(int form);

// The page's fields the block reads and the chart fields it writes; the
// simple pages' other header blocks take the same view.
struct TAnalysisBlockPage {
    int originX = 0, originY = 0;
    double dotsPerCmX = 1, dotsPerCmY = 1;
    double headerColumnCm[4]{};
    int sampleCount = 0, paperSpeed = 0, gridStyle = 0;
    double speedCmPerMin[5]{};
    int traceLengthCm[5]{};
    bool fhrScale50 = false, singleFhrArea = false;
    int currentPage = 0, pageCount = 1;
    QString separation;
    // Written: the header lines, the chart top before the page's own lift,
    // and on the landscape page the chart's height, limits and scale.
    int headerLineCount = 0, fhrTopY = 0;
    int fhrHeightPx = 0, fhrTopBpm = 0, fhrBottomBpm = 0;
    double fhrScale = 1;
    QString speedLine;  // the paper-speed line as written
};

void DrawAnalysisBlock(TPageCanvas& canvas, const TAnalysisBlockForm& form, TAnalysisBlockPage& page);

// The paper-speed line of the form's grid style and speed tag, with the
// twin text and the page mark where the form has them.
QString PaperSpeedLine(const TAnalysisBlockForm& form, const TAnalysisBlockPage& page);
// "   第2页 共5页" for currentPage 1 of 5.
QString PageMarkText(int currentPage, int pageCount);
