#include "uReportSheet.h"

namespace {

TPageFormRow ReportRow() {
    TPageFormRow row;
    row.caption = QStringLiteral("报告单预览");
    row.geometryRow = 2;
    row.halveLength = false;
    row.wrapWidth = 450;
    row.wrapWidthWithAnalysis = 500;
    row.printHint = QStringLiteral("打印报告单");
    row.analysisPrintHint = QStringLiteral("打印分析报告单");
    row.reportSheet = true;
    row.analysisRead = TPageFormRow::kAnalysisOnCreate;
    row.printerTitle = QStringLiteral("电脑胎儿监护报告");
    row.gridMember = TGridMember::Upright;
    row.eventRightMarginColumns = 15;
    row.ecgCountsPages = false;
    return row;
}

}  // namespace

TfrmReport::TfrmReport(const TPageFormArgs& args, TJobPrinter* printer, QWidget* owner)
    : TPageForm(args, ReportRow(), printer, owner) {}
