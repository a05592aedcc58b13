#pragma once
// The statement texts of the user-defined reports: the database runs them as
// they stand, so every value put into one is a string literal with the
// database's whole escape set.
#include <QString>
#include <optional>
#include <vector>

class TClientDataSet;

// 'text' with quote, double quote, backslash, NUL, CR, LF and Ctrl-Z escaped.
QString SqlStringLiteral(const QString& text);

struct TReportSqlParameter {
    QString Name;   // the token is ":" + Name
    QString Value;  // put in as a string literal
};

// One left-to-right scan of the stored text: at each place the first
// parameter (in order) whose token starts there becomes its literal, else
// the letters "str" become the filter text; what was put in is never
// searched again. Parameters without a name are passed over. Without a
// filter (the maintenance window's runs) "str" stays as it stands.
QString PrepareReportSql(const QString& stored, const std::vector<TReportSqlParameter>& parameters,
                         const std::optional<QString>& filter);

// The parameter rows (name, default_value) of a report's parameter dataset in
// row order; its current row is kept. Empty for a closed dataset.
std::vector<TReportSqlParameter> ReportSqlParameters(TClientDataSet& params);

// The device condition of a group: " and (bed_no = 1 or bed_no = 2)" for its
// devices, the always-false " and 1 = 2" for a group without any.
QString ReportDeviceCondition(const std::vector<int>& beds);

// The filter text: empty while neither box has a choice; else the operator
// condition ("and controller = 'name'", no blank before it) when one is
// chosen, followed by the device condition when a group is.
QString ReportFilterText(bool operatorChosen, const QString& operatorName, bool groupChosen,
                         const QString& deviceCondition);
