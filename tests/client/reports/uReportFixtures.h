/*
 * Builds small report templates as XML text, and a dataset whose fields match them. The text is
 * nested from the inside out: memos are joined into the content of a band, bands into the content
 * of the single report page. The list template puts these pieces together for the usual case, and
 * the row constants at the end state how many of its data rows fit on a page. Those constants
 * depend on the band heights and the margins, so a change to either means working them out again.
 */
#pragma once
// Report templates and result rows for the user-defined report tests.
#include <QByteArray>
#include <QString>
#include <memory>

#include "uClientDataSet.h"

namespace reportfixture {

// A template of one A4 page (10 mm margins all round) holding the bands.
inline QByteArray Template(const QString& bands, const QString& rootAttributes = {}) {
    // Both arguments go in as raw XML without escaping. The root attributes land inside the
    // opening tag, so they have to come complete with names and quotes.
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport ") + rootAttributes +
            QStringLiteral("><TfrxDataPage Name=\"Data\"/><TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" "
                           "PaperHeight=\"297\" LeftMargin=\"10\" TopMargin=\"10\" RightMargin=\"10\" "
                           "BottomMargin=\"10\">") +
            bands + QStringLiteral("</TfrxReportPage></TfrxReport>"))
        .toUtf8();
}

inline QString Memo(const QString& name, double left, double top, double width, const QString& text) {
    // Field expressions such as [frxDBDataSet1."no"] contain double quotes, which would end the
    // Text attribute early if they were not escaped. The text is also filled in last, so a percent
    // sign followed by a digit in it is not taken for a placeholder.
    QString escaped = text.toHtmlEscaped();
    return QStringLiteral("<TfrxMemoView Name=\"%1\" Left=\"%2\" Top=\"%3\" Width=\"%4\" Height=\"18\" "
                          "Font.Height=\"-13\" Text=\"%5\"/>")
        .arg(name)
        .arg(left)
        .arg(top)
        .arg(width)
        .arg(escaped);
}

inline QString Band(const QString& cls, const QString& name, double top, double height, const QString& views,
                    const QString& dataSet = {}) {
    // The class name is used twice, for the opening and the closing tag. The views come last for
    // the same reason as the text of a memo, and without a dataset name the attribute is left out
    // altogether.
    return QStringLiteral("<%1 Name=\"%2\" Left=\"0\" Top=\"%3\" Width=\"718\" Height=\"%4\"%5>%6</%1>")
        .arg(cls)
        .arg(name)
        .arg(top)
        .arg(height)
        .arg(dataSet.isEmpty() ? QString() : QStringLiteral(" DataSet=\"%1\"").arg(dataSet))
        .arg(views);
}

// Title 40, page header 20, master data 18 a row on "frxDBDataSet1" (no and
// name), page footer 20 with "[Page#]/[TotalPages#]".
inline QByteArray ListTemplate(const QString& extra = {}) {
    return Template(
        Band(QStringLiteral("TfrxReportTitle"), QStringLiteral("ReportTitle1"), 0, 40,
             Memo(QStringLiteral("Title"), 0, 0, 400, QStringLiteral("月工作量统计"))) +
        Band(QStringLiteral("TfrxPageHeader"), QStringLiteral("PageHeader1"), 60, 20,
             Memo(QStringLiteral("HeadNo"), 0, 0, 100, QStringLiteral("编号")) +
                 Memo(QStringLiteral("HeadName"), 200, 0, 200, QStringLiteral("姓名"))) +
        Band(QStringLiteral("TfrxMasterData"), QStringLiteral("MasterData1"), 100, 18,
             Memo(QStringLiteral("RowNo"), 0, 0, 100, QStringLiteral("[frxDBDataSet1.\"no\"]")) +
                 Memo(QStringLiteral("RowName"), 200, 0, 200, QStringLiteral("[frxDBDataSet1.\"name\"]")),
             QStringLiteral("frxDBDataSet1")) +
        Band(QStringLiteral("TfrxPageFooter"), QStringLiteral("PageFooter1"), 200, 20,
             Memo(QStringLiteral("PageNo"), 300, 0, 200, QStringLiteral("[Page#]/[TotalPages#]"))) +
        extra);
}

// Rows no = 1..count, name = "产妇<no>".
inline std::unique_ptr<TClientDataSet> Rows(int count) {
    auto ds = std::make_unique<TClientDataSet>();
    ds->FieldDefs().Add(QStringLiteral("no"), ftInteger);
    ds->FieldDefs().Add(QStringLiteral("name"), ftString, 40);
    ds->CreateDataSet();
    for (int i = 1; i <= count; ++i) {
        ds->Append();
        ds->FieldByName(QStringLiteral("no"))->SetAsInteger(i);
        ds->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("产妇%1").arg(i));
        ds->Post();
    }
    ds->MergeChangeLog();
    // Appending leaves the cursor on the last row. Going back to the first one gives the tests a
    // known position to compare with after a report has run.
    ds->First();
    return ds;
}

// Rows in one page: (page height 277 mm - footer) after title and header.
constexpr int kFirstPageRows = 53;
// At 96 units an inch 277 mm are 1046.9. Less 20 for the footer and 20 for the header this leaves
// 1006.9, and 1006.9 / 18 = 55.9, so 55 rows. The title takes 40 more on the first page: 966.9 /
// 18 = 53.7, so 53.
constexpr int kPageRows = 55;

}  // namespace reportfixture
