#include "uLandscapeCTG.h"

namespace {

TPageFormRow LandscapeRow() {
    TPageFormRow row;
    row.caption = QStringLiteral("横向CTG图预览");
    row.geometryRow = 0;
    row.halveLength = false;
    row.landscape = true;
    row.wrapWidth = row.wrapWidthWithAnalysis = 500;
    row.analysisPrintHint = QStringLiteral("打印横向分析报告单");
    row.hidesNavigationWithAnalysis = true;
    row.analysisRead = TPageFormRow::kAnalysisOnConstruction;
    row.sizesPageOnCreate = true;
    row.gridMember = TGridMember::Landscape;
    row.eventRightMarginColumns = 5;
    row.tracesUseGridStyle = true;
    return row;
}

}  // namespace

TfrmLandscapeCTG::TfrmLandscapeCTG(const TPageFormArgs& args, TJobPrinter* printer, QWidget* owner)
    : TPageForm(args, LandscapeRow(), printer, owner) {}
