#pragma once
// The band layout of a user-defined report template, read beside the views
// that the template reader (uFr3Template.h) gives. The engine lays out this
// subset of the report designer's templates:
//
//   <TfrxReport>
//     <TfrxReportPage ... BottomMargin=>       every report page in turn
//       <TfrxReportTitle Top= Height=>          once, at the top of the first page
//       <TfrxPageHeader Top= Height=>           at the top of every page
//       <TfrxMasterData Top= Height= DataSet=>  once a row of the named report
//                                               dataset ("frxDBDataSet" + sort_no)
//       <TfrxFooter Top= Height=>               after the rows of the master above it
//       <TfrxReportSummary Top= Height=>        once, after everything else
//       <TfrxPageFooter Top= Height=>           at the foot of every page
//
// Memo texts may hold [frxDBDataSet1."field"], [Page#], [TotalPages#],
// [Date] and [Time]; a memo bound by DataSetName and DataField shows the
// field. Views straight on a page are drawn on each of its pages. Scripts,
// charts, gradients, cross-tabs, other views and other bands are left out
// (the reader names them in Skipped; the engine logs one WARN a template).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

enum class TReportBandKind { ReportTitle, PageHeader, MasterData, Footer, ReportSummary, PageFooter };

struct TReportBand {
    TReportBandKind Kind = TReportBandKind::MasterData;
    QString Name;
    int Page = 0;  // index into TFr3Template::Pages
    double Top = 0, Height = 0;
    QString DataSet;            // master data only: the report dataset's user name
    std::vector<int> Views;     // indexes into TFr3Template::Views, in file order
};

struct TReportBandLayout {
    std::vector<TReportBand> Bands;
    // Per template page: the views that lie on no band, and the bottom margin (mm).
    std::vector<std::vector<int>> PageViews;
    std::vector<double> BottomMargins;
    // What the engine does not draw: a script, chart, gradient, cross-tab,
    // or another view or band class, once each by name.
    QStringList Skipped;
};

// Reads the bands of a template that ParseFr3Template accepted (the same
// bytes): view indexes count the views in the order that reader takes them.
TReportBandLayout ReadReportBands(const QByteArray& xml);
