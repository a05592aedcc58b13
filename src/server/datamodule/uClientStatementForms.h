#pragma once
// The statement texts and search conditions that clients send as text, read
// into their values. Only these forms are accepted; the server runs its own
// statements with the values bound. Keywords and names ignore case and
// blanks; a quoted value is in single quotes, a quote inside written twice.
#include <cstdint>
#include <string>
#include <string_view>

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
