#include "uSimpleCTG.h"

namespace {

TPageFormRow SimpleRow(const QString& caption, int fhrTop, int fhrBottom) {
    TPageFormRow row;
    row.caption = caption;
    row.geometryRow = 4;
    row.halveLength = true;
    row.landscape = true;
    row.wrapWidth = row.wrapWidthWithAnalysis = 500;
    row.analysisPrintHint = QStringLiteral("打印精简分析报告单");
    row.hidesNavigationWithAnalysis = true;
    row.analysisRead = TPageFormRow::kAnalysisOnConstruction;
    row.defaultFhrTop = fhrTop;
    row.defaultFhrBottom = fhrBottom;
    row.gridMember = TGridMember::Simple;
    row.eventRightMarginColumns = 5;
    row.simpleTraces = true;
    row.tracesUseGridStyle = true;
    row.maternalLayers = false;
    return row;
}

TPageFormRow Simple2Row() {
    TPageFormRow row = SimpleRow(QStringLiteral("精简CTG图二预览"), 210, 50);
    row.placeHidden = true;
    return row;
}

TPageFormRow Simple3Row() {
    TPageFormRow row = SimpleRow(QStringLiteral("精简CTG图三预览"), 210, 50);
    row.placeHidden = true;
    row.fixedLeftMarginMm = 3;
    row.noWrapOnA4 = true;
    return row;
}

}  // namespace

TfrmSimpleCTG::TfrmSimpleCTG(const TPageFormArgs& args, TJobPrinter* printer, QWidget* owner)
    : TPageForm(args, SimpleRow(QStringLiteral("精简CTG图预览"), 180, 90), printer, owner) {}

TfrmSimpleCTG2::TfrmSimpleCTG2(const TPageFormArgs& args, TJobPrinter* printer, QWidget* owner)
    : TPageForm(args, Simple2Row(), printer, owner) {}

TfrmSimpleCTG3::TfrmSimpleCTG3(const TPageFormArgs& args, TJobPrinter* printer, QWidget* owner)
    : TPageForm(args, Simple3Row(), printer, owner) {}
