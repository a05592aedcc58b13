// The statement texts of the user-defined reports: parameters and the filter
// placeholder replaced in one scan, every value a fully escaped literal.
#include <gtest/gtest.h>

#include "uReportSql.h"

namespace {

struct TCase {
    const char* Title;
    QString Stored;
    std::vector<TReportSqlParameter> Parameters;
    // An empty text still replaces the placeholder, with nothing. Only std::nullopt, used in the
    // next test, leaves it standing.
    QString Filter;
    QString Expected;
};

// The order of the parameter rows decides which name is tried first at a colon. With a before ab,
// ":ab" matches ":a" and leaves the b behind, giving 'A'b; with ab first the whole token is taken.
// Text that was put in is not scanned again, so the value ":b str" comes out unchanged although
// both a token and the placeholder occur in it.
TEST(ReportSql, PrepareReplacesTokensInRowOrderAndNeverSearchesWhatItPutIn) {
    const QString f = QStringLiteral(" and (bed_no = 1)");
    const std::vector<TCase> cases = {
        {"tokens in row order", QStringLiteral("select :a, :b"), {{"a", "1"}, {"b", "2"}}, {},
         QStringLiteral("select '1', '2'")},
        {"the earlier row wins on a shared prefix", QStringLiteral("x = :ab and y = :a"), {{"a", "A"}, {"ab", "B"}},
         {}, QStringLiteral("x = 'A'b and y = 'A'")},
        {"the longer name first", QStringLiteral("x = :ab and y = :a"), {{"ab", "B"}, {"a", "A"}}, {},
         QStringLiteral("x = 'B' and y = 'A'")},
        {"a value holding another token or str", QStringLiteral(":a :b str"), {{"a", ":b str"}, {"b", "z"}}, f,
         QStringLiteral("':b str' 'z' ") + f},
        {"quote and backslash", QStringLiteral("where name = :n"), {{"n", "x' or '1'='1\\"}}, {},
         QStringLiteral("where name = 'x\\' or \\'1\\'=\\'1\\\\'")},
        {"the rest of the escape set", QStringLiteral(":n"),
         {{"n", QStringLiteral("a\"b") + QChar(0) + QStringLiteral("\r\n") + QChar(0x1A)}}, {},
         QStringLiteral("'a\\\"b\\0\\r\\n\\Z'")},
        {"no filter", QStringLiteral("select * from document where 1 = 1 str"), {}, {},
         QStringLiteral("select * from document where 1 = 1 ")},
        {"without the placeholder", QStringLiteral("select * from patient"), {}, f,
         QStringLiteral("select * from patient")},
        {"str inside a longer word", QStringLiteral("select substr(name, 1) where 1 = 1 str"), {}, f,
         QStringLiteral("select sub") + f + QStringLiteral("(name, 1) where 1 = 1 ") + f},
        {"case-sensitive", QStringLiteral("STR :A :a"), {{"a", "v"}}, f, QStringLiteral("STR :A 'v'")},
        {"a nameless row is passed over", QStringLiteral("a:b"), {{"", "v"}}, {}, QStringLiteral("a:b")},
    };
    // The title goes into the failure message, since all cases share this one line.
    for (const TCase& c : cases) EXPECT_EQ(PrepareReportSql(c.Stored, c.Parameters, c.Filter), c.Expected) << c.Title;
}

// The quote in the value str' is escaped even without a filter. The str in substr, the one in the
// value and the one at the end all remain.
TEST(ReportSql, WithoutAFilterTheParametersAloneArePutIn) {
    // The maintenance window's runs: "str" stays, also after a value put in.
    EXPECT_EQ(PrepareReportSql(QStringLiteral("select substr(x) from t where a = :a str"), {{"a", "str'"}}, std::nullopt),
              QStringLiteral("select substr(x) from t where a = 'str\\'' str"));
}

// The two flags decide, not the texts: with both false a filled operator and condition still give
// an empty result. The operator is trimmed and then escaped.
TEST(ReportSql, TheFilterIsTheOperatorThenTheGroupCondition) {
    EXPECT_EQ(ReportFilterText(false, QStringLiteral("王医生"), false, QStringLiteral(" and 1 = 2")), QString());
    EXPECT_EQ(ReportFilterText(true, QStringLiteral(" 王医生 "), false, {}), QStringLiteral("and controller = '王医生'"));
    EXPECT_EQ(ReportFilterText(true, QStringLiteral("O'Neil"), false, {}), QStringLiteral("and controller = 'O\\'Neil'"));
    EXPECT_EQ(ReportFilterText(false, {}, true, ReportDeviceCondition({3, 5})),
              QStringLiteral(" and (bed_no = 3 or bed_no = 5)"));
    // The group condition brings its own leading space, which separates it from the operator part.
    // An empty bed list gives 1 = 2, true for no row, so a group without devices selects nothing
    // rather than everything.
    EXPECT_EQ(ReportFilterText(true, QStringLiteral("李"), true, ReportDeviceCondition({})),
              QStringLiteral("and controller = '李' and 1 = 2"));
    EXPECT_EQ(ReportDeviceCondition({7}), QStringLiteral(" and (bed_no = 7)"));
}

}  // namespace
