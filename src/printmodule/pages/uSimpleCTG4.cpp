/*
 * Builds the page row and the composition of the fourth simple form and hands both to the shared
 * simple page, whose drawing they steer.
 */
#include "uSimpleCTG4.h"

namespace {

TPageFormRow Simple4Row() {
    TPageFormRow row = SimplePageRow(QStringLiteral("精简CTG图四预览"), 210, 50);
    // The dialog's analysis flag is not this form's: every page is plain.
    row.analysisRead = TPageFormRow::kNoAnalysis;
    row.fixedLeftMarginMm = 3;
    row.noWrapOnA4 = true;
    return row;
}

TSimpleComposition PageFour() {
    TSimpleComposition k;
    k.form = 4;
    k.subtitle = TSimpleComposition::kPlainSubtitle;
    k.boldTitle = false;
    // Index 0 is A4, index 1 smaller paper; analysisChartCm keeps its defaults because the row
    // reads no analysis.
    k.chartCm[0] = 4.5, k.chartCm[1] = 3.0;
    k.firstStripLiftCm = 0;
    k.stripGapCm = 0.8;
    return k;
}

}  // namespace

TfrmSimpleCTG4::TfrmSimpleCTG4(const TPageFormArgs& args, TJobPrinter* printer, QWidget* owner)
    : TSimplePageForm(args, Simple4Row(), PageFour(), printer, owner) {}
