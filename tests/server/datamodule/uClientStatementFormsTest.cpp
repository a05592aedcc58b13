// The statement texts and search conditions clients may send: accepted forms
// give their values, everything else is refused.
#include <gtest/gtest.h>

#include "uClientStatementForms.h"
#include "uServerTableIds.h"

namespace {

// Each row goes through ParsePermittedUpdate. Value is compared only with the field its kind
// fills: DocId for DetachDocument, WarnName for SetWarnValue. For a refused row just Kind is
// checked, so its empty Value is never looked at.
TEST(ClientStatementForms, PermittedUpdates) {
    struct Case {
        const char* Text;
        TPermittedUpdate::TKind Kind;
        const char* Value;
    };
    // The first two rows detach a document although they differ in letter case, spacing, quoted or
    // bare numbers and a closing semicolon. The value written is part of the form: p_id 1000 is
    // accepted, 1001 is not. A semicolon may end the text, but a second statement after it makes
    // the whole text None instead of being cut off.
    const Case cases[] = {
        {"update document set p_id='1000' where doc_id=123", TPermittedUpdate::DetachDocument, "123"},
        {"  UPDATE document SET p_id = 1000 WHERE doc_id = '77' ; ", TPermittedUpdate::DetachDocument, "77"},
        {"update dic_warn set warn_value=160 where sys_id='fhr_high'", TPermittedUpdate::SetWarnValue,
         "fhr_high"},
        {"update dic_warn set warn_value = '-5' where sys_id = 'fhr_low_times'",
         TPermittedUpdate::SetWarnValue, "fhr_low_times"},
        {"update document set p_id='1001' where doc_id=123", TPermittedUpdate::None, ""},
        {"update document set p_id='1000' where doc_id=123 or 1=1", TPermittedUpdate::None, ""},
        {"update document set p_id='1000' where doc_id=123; drop table patient", TPermittedUpdate::None, ""},
        {"update dic_warn set warn_value=1 where sys_id='other'", TPermittedUpdate::None, ""},
        {"update dic_warn set warn_value=1 where sys_id='fhr_high' or ''=''", TPermittedUpdate::None, ""},
        {"delete from document", TPermittedUpdate::None, ""},
        {"", TPermittedUpdate::None, ""},
    };
    for (const Case& c : cases) {
        const TPermittedUpdate u = ParsePermittedUpdate(c.Text);
        EXPECT_EQ(u.Kind, c.Kind) << c.Text;
        if (c.Kind == TPermittedUpdate::DetachDocument) {
            EXPECT_EQ(u.DocId, c.Value);
        }
        if (c.Kind == TPermittedUpdate::SetWarnValue) {
            EXPECT_EQ(u.WarnName, c.Value);
        }
    }
    // The table has no column for the new warning value, so it is checked here: the quoted '-5'
    // has to arrive as the number -5, with its sign.
    EXPECT_EQ(
        ParsePermittedUpdate("update dic_warn set warn_value = '-5' where sys_id = 'fhr_low'").WarnValue, -5);
}

// LeadingAnd goes straight to the parser. The same text, and doc_id like '5%', is accepted with
// true and refused with false, so the caller has to say whether its condition continues an earlier
// one.
TEST(ClientStatementForms, SearchConditions) {
    struct Case {
        const char* Text;
        bool LeadingAnd;
        TSearchCondition::TKind Kind;
        const char* Pattern;
    };
    // In the second row the C++ literal stands for '%P''1\%'. The doubled quote becomes one quote
    // and the backslash stays as it is, which gives the pattern %P'1\%. The alias a. and the outer
    // blanks are dropped.
    const Case cases[] = {
        {"doc_id like '%12%'", false, TSearchCondition::DocIdLike, "%12%"},
        {"  a.p_id LIKE '%P''1\\%'  ", false, TSearchCondition::PatientIdLike, "%P'1\\%"},
        {"and doc_id like '5%'", true, TSearchCondition::DocIdLike, "5%"},
        {"and doc_id like '5%'", false, TSearchCondition::None, ""},
        {"happen_time between '2024-01-01 00:00:00' and '2024-01-31 23:59:59'", false,
         TSearchCondition::HappenTimeBetween, ""},
        {"happen_time between '2024-01-01' and 'tomorrow'", false, TSearchCondition::None, ""},
        {"'; DROP TABLE patient; --", false, TSearchCondition::None, ""},
        {"doc_id like '%'; DROP TABLE patient; --'", false, TSearchCondition::None, ""},
        {"doc_id like '%' or 1=1", false, TSearchCondition::None, ""},
        {"doc_id like '%", false, TSearchCondition::None, ""},
        {"name like '%x%'", false, TSearchCondition::None, ""},
    };
    for (const Case& c : cases) {
        const TSearchCondition s = ParseSearchCondition(c.Text, c.LeadingAnd);
        EXPECT_EQ(s.Kind, c.Kind) << c.Text;
        // Pattern is compared for the two LIKE kinds only. The accepted happen_time row is checked
        // by its kind alone, so its two bounds are not covered here.
        if (c.Kind == TSearchCondition::DocIdLike || c.Kind == TSearchCondition::PatientIdLike) {
            EXPECT_EQ(s.Pattern, c.Pattern) << c.Text;
        }
    }
}

// Covers the three states of a table id: known with key fields (5), unknown, and known without key
// fields (104 to 106).
TEST(ServerTableIds, NamesKeysAndWholeKeyNames) {
    EXPECT_STREQ(ServerTableName(5), "sys_role_report");
    EXPECT_STREQ(ServerTableKeyFields(5), ";role_sysid;reprot_sysid;");
    // An id without a table gives an empty string and not a null pointer, since EXPECT_STREQ holds
    // null and "" to be different. The loop runs over int so that a failure prints the id as a
    // number; a std::uint8_t would be streamed as a character.
    for (int id : {0, 40, 100, 108, 255})
        EXPECT_STREQ(ServerTableName(static_cast<std::uint8_t>(id)), "") << id;
    for (int id : {104, 105, 106}) {
        EXPECT_STRNE(ServerTableName(static_cast<std::uint8_t>(id)), "");
        EXPECT_STREQ(ServerTableKeyFields(static_cast<std::uint8_t>(id)), "");
    }
    // The semicolons at both ends produce no empty names. The expected vector stands in
    // parentheses because the macro would otherwise split its arguments at the commas inside the
    // braces.
    EXPECT_EQ(SplitKeyFields(";doc_id;fhr_no;doc_pos_begin;warn_sysid;"),
              (std::vector<std::string>{"doc_id", "fhr_no", "doc_pos_begin", "warn_sysid"}));
    // A text without a semicolon is one whole name.
    EXPECT_EQ(SplitKeyFields("id"), (std::vector<std::string>{"id"}));
}

}  // namespace

namespace {

// The columns a clause may name, handed to ParseClientClause by both tests below. A name outside
// this list, such as pass_word, makes the parser refuse the clause, so adding a column here can
// turn a refused row into an accepted one.
const std::vector<std::string> kPatientColumns = {"p_id",         "name",      "phone",     "outpatient_id",
                                                  "inpatient_id", "max_times", "last_time", "create_time"};

// Writes the bound values as one text with the kind in front, so that '1' (t:1) and 1 (i:1) stay
// distinct. The text 2026-01-01 followed by the integer 2 gives t:2026-01-01|i:2. A kind other
// than Integer or Float is shown as t:.
std::string ClauseValues(const TClientClause& c) {
    std::string out;
    for (const TDbValue& v : c.Values) {
        // The kind prefix keeps out non-empty after the first value, so the separator is set even
        // when that value is an empty text.
        if (!out.empty()) out += "|";
        out += (v.Kind() == TDbValueKind::Integer ? "i:"
                : v.Kind() == TDbValueKind::Float ? "f:"
                                                  : "t:") +
               v.AsText();
    }
    return out;
}

// An accepted clause comes back as newly written SQL plus a list of values. Keywords turn upper
// case, != turns into <>, and an alias a. or b. gives way to the alias passed in, here p. Each
// literal leaves a question mark in the SQL, and the values have to stand in the same order as
// those marks.
TEST(ClientStatementForms, ClausesAreRebuiltWithBoundValues) {
    struct Case {
        TClauseForm Form;
        const char* Text;
        const char* Sql;
        const char* Values;
    };
    using F = TClauseForm;
    // In p_id='1' or p_id = '2' or p_id<>-3.5 the quoted values stay text and the bare one becomes
    // a float with its sign: t:1|t:2|f:-3.5. In an ordering the number after LIMIT is bound too, a
    // comparison is put in parentheses, and a missing direction stays missing.
    const Case cases[] = {
        {F::Condition, "name like '%王%'", "p.`name` LIKE ?", "t:%王%"},
        {F::Condition, " a.NAME LIKE '%x%' Or b.phone like '138%' ", "p.`name` LIKE ? OR p.`phone` LIKE ?",
         "t:%x%|t:138%"},
        {F::Condition, "create_time > '2026-01-01' and max_times>=2",
         "p.`create_time` > ? AND p.`max_times` >= ?", "t:2026-01-01|i:2"},
        {F::Condition, "last_time between '2026-01-01 00:00:00' and '2026-02-01 00:00:00'",
         "p.`last_time` BETWEEN ? AND ?", "t:2026-01-01 00:00:00|t:2026-02-01 00:00:00"},
        {F::Condition, "p_id='1' or p_id = '2' or p_id<>-3.5",
         "p.`p_id` = ? OR p.`p_id` = ? OR p.`p_id` <> ?", "t:1|t:2|f:-3.5"},
        {F::Condition, "max_times != 0 and max_times < 9 and max_times <= 8 and max_times > 1",
         "p.`max_times` <> ? AND p.`max_times` < ? AND p.`max_times` <= ? AND p.`max_times` > ?",
         "i:0|i:9|i:8|i:1"},
        // Whatever the value holds stays in the value.
        {F::Condition, "name = 'O''Brien'", "p.`name` = ?", "t:O'Brien"},
        {F::Condition, "name = 'C:\\x'' or ''1''=''1'", "p.`name` = ?", "t:C:\\x' or '1'='1"},
        {F::Condition, "name = '; DROP TABLE patient'", "p.`name` = ?", "t:; DROP TABLE patient"},
        {F::Condition, "name like '--'", "p.`name` LIKE ?", "t:--"},
        {F::Ordering, "order by last_time desc", "ORDER BY p.`last_time` DESC", ""},
        {F::Ordering, "ORDER BY a.last_time DESC, name asc limit 5",
         "ORDER BY p.`last_time` DESC, p.`name` ASC LIMIT ?", "i:5"},
        {F::Ordering, "order by p_id = '7' desc, max_times", "ORDER BY (p.`p_id` = ?) DESC, p.`max_times`",
         "t:7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        const TClientClause r = ParseClientClause(c.Text, c.Form, kPatientColumns, "p");
        // A refused clause ends the test here, as comparing its SQL and values would only add
        // noise; the rows after it then do not run.
        ASSERT_TRUE(r.Ok);
        EXPECT_EQ(r.Sql, c.Sql);
        EXPECT_EQ(ClauseValues(r), c.Values);
    }
}

// Each row departs from the accepted forms, and one departure refuses the whole clause. The form
// matters as well: an ORDER BY text is no condition, and name desc without ORDER BY is no
// ordering. A closing semicolon, which ParsePermittedUpdate takes, is refused here.
TEST(ClientStatementForms, OtherClauseShapesAreRefused) {
    struct Case {
        TClauseForm Form;
        const char* Text;
    };
    using F = TClauseForm;
    // In the backslash row the string ends at the quote right after the backslash, so the parser
    // meets or 1=1 as clause text and refuses it. The number of 22 digits does not fit a 64-bit
    // integer and is refused rather than rounded.
    const Case cases[] = {
        {F::Condition, ""},
        {F::Condition, "name like 'x' -- comment"},
        {F::Condition, "name like 'x'; drop table patient"},
        {F::Condition, "name like 'x';"},
        {F::Condition, "name like 'x' /* c */"},
        {F::Condition, "name = 'a\\' or 1=1 -- '"},  // a backslash escapes nothing
        {F::Condition, "(name like 'x')"},
        {F::Condition, "name like 'x' or (1=1)"},
        {F::Condition, "upper(name) = 'X'"},
        {F::Condition, "name = concat('a', 'b')"},
        {F::Condition, "pass_word like '%'"},  // not a column of the table
        {F::Condition, "name = phone"},        // a column is no value
        {F::Condition, "1 = 1"},
        {F::Condition, "ab.name = 'x'"},  // a one-letter alias only
        {F::Condition, "p.q.name = 'x'"},
        {F::Condition, "name like 'unterminated"},
        {F::Condition, "name like 'x' and"},
        {F::Condition, "name between 'a' or 'b'"},
        {F::Condition, "max_times > 12abc"},
        {F::Condition, "max_times > 1234567890123456789012"},
        {F::Condition, "name not like 'x'"},
        {F::Condition, "order by name"},
        {F::Ordering, "name desc"},
        {F::Ordering, "order by"},
        {F::Ordering, "order by name limit"},
        {F::Ordering, "order by name limit -1"},
        {F::Ordering, "order by name limit 5, 10"},
        {F::Ordering, "order by name limit ?"},
        {F::Ordering, "order by rand()"},
        {F::Ordering, "order by 1"},
        {F::Ordering, "order by name; delete from patient"},
        {F::Ordering, "order by name desc desc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        const TClientClause r = ParseClientClause(c.Text, c.Form, kPatientColumns, "p");
        // If a row is accepted by mistake, the message shows the SQL that was built from it.
        EXPECT_FALSE(r.Ok) << r.Sql;
    }
}

}  // namespace
