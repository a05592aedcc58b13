#pragma once
// The statement texts and search conditions that clients send as text, read
// into their values. Only these forms are accepted; the server runs its own
// statements with the values bound. Keywords and names ignore case and
// blanks; a quoted value is in single quotes, a quote inside written twice.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "uDbValue.h"

struct TPermittedUpdate {
    enum TKind { None, DetachDocument, SetWarnValue } Kind = None;
    std::string DocId;     // DetachDocument: the record's doc_id (a whole number)
    std::string WarnName;  // SetWarnValue: fhr_high, fhr_low, fhr_high_times or fhr_low_times
    std::int64_t WarnValue = 0;
};

// "update document set p_id = '1000' where doc_id = 123" and
// "update dic_warn set warn_value = 160 where sys_id = 'fhr_high'".
TPermittedUpdate ParsePermittedUpdate(std::string_view text);

struct TSearchCondition {
    enum TKind { None, DocIdLike, PatientIdLike, HappenTimeBetween } Kind = None;
    std::string Pattern;   // the LIKE pattern as typed
    std::string From, To;  // "yyyy-mm-dd hh:nn:ss"
};

// "doc_id like '...'", "a.p_id like '...'", "happen_time between '...' and '...'";
// allowLeadingAnd: the text may begin with the word "and".
TSearchCondition ParseSearchCondition(std::string_view text, bool allowLeadingAnd);

// The search clauses that the patient searches and queries carry.
enum class TClauseForm {
    // Comparisons (=, <>, !=, <, >, <=, >=, like, between ... and ...) of a
    // column, optionally behind a one-letter alias, against a quoted text or a
    // number, joined by and / or.
    Condition,
    // "order by" items (a column or a comparison, each with asc / desc), then
    // an optional "limit n".
    Ordering,
};

struct TClientClause {
    bool Ok = false;
    // The clause as the server writes it: every column as alias.`name` with
    // the name as the table spells it, every value and the limit as "?".
    std::string Sql;
    std::vector<TDbValue> Values;
};

// Reads a clause of the form; columns holds the table's column names (matched
// without case) and alias is the server's own alias of that table in the
// statement. Any other shape, or a column outside columns, is not Ok.
TClientClause ParseClientClause(std::string_view text, TClauseForm form,
                                const std::vector<std::string>& columns, std::string_view alias);
