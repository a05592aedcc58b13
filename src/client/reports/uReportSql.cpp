/*
 * Builds the text of a report's statements from its stored form, its parameter rows and the chosen
 * operator and group. ReportSqlParameters reads the rows and ReportFilterText joins the
 * conditions; their results are arguments of PrepareReportSql, which writes the final text in one
 * pass. Parameter values and the operator name pass through SqlStringLiteral, while the filter
 * goes in as it stands, so its parts must be quoted before.
 */
#include "uReportSql.h"

#include <QStringList>

#include "uClientDataSet.h"

// O'Neil comes out as 'O\'Neil'. The backslash is escaped too, or a value ending in one would
// swallow the closing quote.
QString SqlStringLiteral(const QString& text) {
    QString result;
    result.reserve(text.size() + 2);
    result += QLatin1Char('\'');
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '\'': result += QStringLiteral("\\'"); break;
            case '"': result += QStringLiteral("\\\""); break;
            case '\\': result += QStringLiteral("\\\\"); break;
            case 0: result += QStringLiteral("\\0"); break;
            case '\r': result += QStringLiteral("\\r"); break;
            case '\n': result += QStringLiteral("\\n"); break;
            case 0x1A: result += QStringLiteral("\\Z"); break;
            default: result += c; break;
        }
    }
    result += QLatin1Char('\'');
    return result;
}

QString PrepareReportSql(const QString& stored, const std::vector<TReportSqlParameter>& parameters,
                         const std::optional<QString>& filter) {
    static const QString kPlaceholder = QStringLiteral("str");
    QString result;
    result.reserve(stored.size());
    qsizetype i = 0;
    while (i < stored.size()) {
        const QStringView rest = QStringView(stored).mid(i);
        bool replaced = false;
        if (stored.at(i) == QLatin1Char(':')) {
            // Row order decides between names that begin alike: with A before AB, the text :AB
            // gives A's literal followed by a B.
            for (const TReportSqlParameter& p : parameters) {
                if (p.Name.isEmpty() || !rest.mid(1).startsWith(p.Name, Qt::CaseSensitive)) continue;
                result += SqlStringLiteral(p.Value);
                i += 1 + p.Name.size();
                replaced = true;
                break;
            }
        }
        if (replaced) continue;
        if (filter && rest.startsWith(kPlaceholder, Qt::CaseSensitive)) {
            result += *filter;
            i += kPlaceholder.size();
            continue;
        }
        result += stored.at(i);
        ++i;
    }
    return result;
}

QString ReportDeviceCondition(const std::vector<int>& beds) {
    if (beds.empty()) return QStringLiteral(" and 1 = 2");
    QStringList tests;
    for (int bed : beds) tests << QStringLiteral("bed_no = %1").arg(bed);
    return QStringLiteral(" and (") + tests.join(QStringLiteral(" or ")) + QLatin1Char(')');
}

QString ReportFilterText(bool operatorChosen, const QString& operatorName, bool groupChosen,
                         const QString& deviceCondition) {
    QString filter;
    if (operatorChosen) filter += QStringLiteral("and controller = ") + SqlStringLiteral(operatorName.trimmed());
    // The device condition brings its own blank and "and", so it can stand alone or follow the
    // operator's.
    if (groupChosen) filter += deviceCondition;
    return filter;
}

std::vector<TReportSqlParameter> ReportSqlParameters(TClientDataSet& params) {
    std::vector<TReportSqlParameter> parameters;
    if (!params.Active()) return parameters;
    // The walk below moves the data set's cursor, so the record number is noted first; 0 or less
    // means there is no row to go back to.
    const int keep = params.RecNo();
    for (params.First(); !params.Eof(); params.Next())
        parameters.push_back({params.FieldByName(QStringLiteral("name"))->AsString(),
                              params.FieldByName(QStringLiteral("default_value"))->AsString()});
    if (keep > 0) params.SetRecNo(keep);
    return parameters;
}
