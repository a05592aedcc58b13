#pragma once

// The evaluation sheets of the simple pages' last page: the NST sheet
// (sheet 1) and the CST/OCT sheet (sheet 2), ruled tables of the criteria
// with an empty box before each, then the signature and date line and the
// address line. Nothing on them is filled in by the program.

#include "uRuledSheet.h"

class TPageCanvas;

// form: 1 TfrmSimpleCTG, 2 TfrmSimpleCTG2 (ten blanks in the NST signature,
// the CST/OCT sheet's right edge at 22.5 cm on smaller paper).
struct TEvaluationSheet {
    TRuledSheet table;  // y in rows
    int rows = 0;       // the bottom rule's number
    double rowCm = 0.8;
    double widthCm = 0;
    double signatureXCm = 0;
    const char* signature = "";
};
// No table (rows 0) for a sheet other than 1 and 2.
TEvaluationSheet EvaluationSheet(int sheet, bool a4, int form);

// Where the sheet was drawn: the top rule T, the bottom rule B, the
// signature and address lines; top -1 when nothing was drawn.
struct TEvaluationSheetLayout {
    int top = -1, bottom = -1, signatureY = -1, addressY = -1;
};

// The sheet under the header lines: T = trunc(fhrTopY - 0.5 cm), x from
// originX (already moved for smaller paper). Leaves font size 8, black on
// a white brush after a sheet.
TEvaluationSheetLayout DrawEvaluationSheet(TPageCanvas& canvas, int sheet, int form, int originX, int fhrTopY,
                                           double dotsPerCmX, double dotsPerCmY);
