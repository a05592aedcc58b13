/*
 * Maps each print mode to a factory for its page form and to flags saying what the caller must set
 * or pass. The helpers fill one entry each, and PageLayoutFor builds the table on its first call.
 */
#include "uPageLayouts.h"

#include "uLandscapeCTG.h"
#include "uPortraitCTG.h"
#include "uPrintSettings.h"
#include "uReportSheet.h"
#include "uSimpleCTG.h"
#include "uSimpleCTG4.h"

namespace {

TPageLayout Portrait() {
    TPageLayout l;
    l.make = [](const TPageFormArgs& a, TJobPrinter* p) { return std::make_unique<TfrmPortraitCTG>(a, p); };
    return l;
}

// All instances hide the ECG strip and take the grid style; the arguments cover what differs
// between the simple forms.
template <class TForm>
TPageLayout Simple(bool evalPage, bool setsEvalSheet, bool setsPrintMode) {
    TPageLayout l;
    l.make = [](const TPageFormArgs& a, TJobPrinter* p) { return std::make_unique<TForm>(a, p); };
    l.addsEvalPage = evalPage;
    l.setsEvalSheet = setsEvalSheet;
    l.setsPrintMode = setsPrintMode;
    l.hidesEcgStrip = true;
    l.passesGridStyle = true;
    return l;
}

TPageLayout Report() {
    TPageLayout l;
    l.make = [](const TPageFormArgs& a, TJobPrinter* p) { return std::make_unique<TfrmReport>(a, p); };
    return l;
}

TPageLayout Landscape() {
    TPageLayout l;
    l.make = [](const TPageFormArgs& a, TJobPrinter* p) { return std::make_unique<TfrmLandscapeCTG>(a, p); };
    l.passesGridStyle = true;
    return l;
}

}  // namespace

const TPageLayout& PageLayoutFor(int printMode) {
    // Indexed by print mode, so the order is binding. Being static, the entries can be returned by
    // reference.
    static const TPageLayout layouts[kPrintModes] = {
        Landscape(),
        Landscape(),
        Report(),
        Report(),
        Simple<TfrmSimpleCTG>(true, true, true),
        Simple<TfrmSimpleCTG>(false, true, true),
        Portrait(),
        Simple<TfrmSimpleCTG2>(true, true, false),
        Simple<TfrmSimpleCTG3>(false, false, false),
        Simple<TfrmSimpleCTG4>(false, false, false),
    };
    return layouts[printMode >= 0 && printMode < kPrintModes ? printMode : 2];
}
