#pragma once

// The print layouts by print mode: which page form prints them and what
// the dialog passes it.

#include <functional>
#include <memory>

#include "uPageForm.h"

class TJobPrinter;

struct TPageLayout {
    std::function<std::unique_ptr<TPageForm>(const TPageFormArgs&, TJobPrinter*)> make;
    bool addsEvalPage = false;     // one more page with an evaluation sheet
    bool hidesEcgStrip = false;    // the page knows no maternal ECG strip
    bool passesGridStyle = false;  // the 20/30-minute sheets' grid style
    // Set on the form after construction: the evaluation sheet, the mode.
    bool setsEvalSheet = false, setsPrintMode = false;
};

// Modes outside 0..9 are laid out as mode 2.
const TPageLayout& PageLayoutFor(int printMode);
