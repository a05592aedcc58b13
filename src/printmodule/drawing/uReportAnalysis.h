#pragma once

// The analysis part of the report sheet: header lines, two rows of measured
// values, the score table of the method with its title, the red
// disclaimer, the deceleration counts, the computer's hint with waveform
// and verdict, the doctor's field, the two-line conclusion and the
// paper-speed and signature line; fixes the chart below and draws the
// maternal ECG strip when the job has one.

#include <string>

#include "uAnalysisBlock.h"

class TPageCanvas;

// The sheet's own texts of the analysis data.
QString ReportWaveformText(int waveType);  // "平滑", six blanks for another code
QString ReportVerdictText(int testClass);  // "  NST: 有反应", "" for another code
QString ReportHintText(int scoreMethod, int totalScore);  // "电脑提示：KREBS评分 CTG=9"
QString ReportMethodTitle(int scoreMethod);               // "KREBS评分法"
// The sheet's paper-speed and signature line, the blank sheet's too.
QString ReportSpeedLine(const TAnalysisBlockPage& page);

// page as for the analysis band (the sheet's three header columns); ecgTop
// and ecgRight receive where the maternal ECG strip goes (ecgTop -1: none),
// which the sheet draws.
void DrawReportAnalysis(TPageCanvas& canvas, TAnalysisBlockPage& page, const std::string& conclusionLine1,
                            const std::string& conclusionLine2, int& ecgTop, int& ecgRight);
