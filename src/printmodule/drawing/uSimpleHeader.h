#pragma once

// The header blocks of the simple pages without analysis: the patient rows
// and, on pages one and two, the result and signature field with the
// paper-speed line; on page three the CST/OCT result sheet and the speed
// line with the signature field; on page four the NST checklist and the
// same line. Each writes the rows used, the first strip's top and the speed
// line into the page view.

#include "uAnalysisBlock.h"

class TPageCanvas;

// Where a block put its parts, in device units.
struct THeaderBlockLayout {
    int sheetTop = -1, sheetBottom = -1;  // the result sheet or checklist
    int speedLineY = -1;
};

// form 1 or 2 (TfrmSimpleCTG, TfrmSimpleCTG2): evalPage leaves out the
// result field and the paper speed; form 3 (TfrmSimpleCTG3) prints its
// result sheet on every page.
THeaderBlockLayout DrawHeaderLines(TPageCanvas& canvas, int form, bool evalPage, TAnalysisBlockPage& page);

// Page four (TfrmSimpleCTG4).
THeaderBlockLayout DrawChecklistBlock(TPageCanvas& canvas, TAnalysisBlockPage& page);

