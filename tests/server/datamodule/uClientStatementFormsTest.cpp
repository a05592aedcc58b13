// The statement texts and search conditions clients may send: accepted forms
// give their values, everything else is refused.
#include <gtest/gtest.h>

#include "uClientStatementForms.h"
#include "uServerTableIds.h"

namespace {

TEST(ClientStatementForms, PermittedUpdates) {
    struct Case {
        const char* Text;
        TPermittedUpdate::TKind Kind;
        const char* Value;
    };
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
    EXPECT_EQ(
        ParsePermittedUpdate("update dic_warn set warn_value = '-5' where sys_id = 'fhr_low'").WarnValue, -5);
}

TEST(ClientStatementForms, SearchConditions) {
    struct Case {
        const char* Text;
        bool LeadingAnd;
        TSearchCondition::TKind Kind;
        const char* Pattern;
    };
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
        if (c.Kind == TSearchCondition::DocIdLike || c.Kind == TSearchCondition::PatientIdLike) {
            EXPECT_EQ(s.Pattern, c.Pattern) << c.Text;
        }
    }
}

TEST(ServerTableIds, NamesKeysAndWholeKeyNames) {
    EXPECT_STREQ(ServerTableName(5), "sys_role_report");
    EXPECT_STREQ(ServerTableKeyFields(5), ";role_sysid;reprot_sysid;");
    for (int id : {0, 40, 100, 108, 255})
        EXPECT_STREQ(ServerTableName(static_cast<std::uint8_t>(id)), "") << id;
    for (int id : {104, 105, 106}) {
        EXPECT_STRNE(ServerTableName(static_cast<std::uint8_t>(id)), "");
        EXPECT_STREQ(ServerTableKeyFields(static_cast<std::uint8_t>(id)), "");
    }
    EXPECT_EQ(SplitKeyFields(";doc_id;fhr_no;doc_pos_begin;warn_sysid;"),
              (std::vector<std::string>{"doc_id", "fhr_no", "doc_pos_begin", "warn_sysid"}));
    EXPECT_EQ(SplitKeyFields("id"), (std::vector<std::string>{"id"}));
}

}  // namespace
