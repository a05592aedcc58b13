/*
 * Reads statement text sent by clients and turns it into plain values or into a clause with "?"
 * marks. A reader keeps a view of the text and a position; a reading call skips blanks, then
 * either takes its token and moves on or returns false. The fixed updates and search conditions
 * are tried as whole forms, each with a new reader at the start of the text. The free clauses go
 * through a builder that appends to the SQL and to the value list in step, so the nth "?" belongs
 * to the nth value. A result counts only when the whole text has been read.
 */
#include "uClientStatementForms.h"

#include <cctype>
#include <exception>
#include <utility>

#include "uDbValue.h"

namespace {

// A small reader over the text: words, symbols, quoted values, numbers.
class TFormReader {
public:
    explicit TFormReader(std::string_view text) : m_Text(text) {}

    // The cast to unsigned char is needed here and in the other character tests: the cctype
    // functions are undefined for a negative char, which a byte above 127 can be.
    void SkipBlanks() {
        while (m_Pos < m_Text.size() && std::isspace(static_cast<unsigned char>(m_Text[m_Pos]))) ++m_Pos;
    }
    // A keyword or name (letters, digits, "_", "."), compared without case.
    bool Word(std::string_view word) {
        // The word passed in must be lower case, because only the text's characters are lowered
        // before the comparison. On false the position has moved past blanks at most, so another
        // word can be tried at the same place.
        SkipBlanks();
        size_t end = m_Pos;
        while (end < m_Text.size() && (std::isalnum(static_cast<unsigned char>(m_Text[end])) ||
                                       m_Text[end] == '_' || m_Text[end] == '.'))
            ++end;
        // The whole run of characters must have the word's length, so "updates" is not taken for
        // "update". A point belongs to the run, so "a.p_id" is one word of six characters and does
        // not match "p_id"; callers ask for both spellings.
        if (end - m_Pos != word.size()) return false;
        for (size_t i = 0; i < word.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(m_Text[m_Pos + i])) != word[i]) return false;
        m_Pos = end;
        return true;
    }
    bool Symbol(char c) {
        SkipBlanks();
        if (m_Pos < m_Text.size() && m_Text[m_Pos] == c) {
            ++m_Pos;
            return true;
        }
        return false;
    }
    // Reads a single-quoted text into out without its outer quotes. If the closing quote is
    // missing it returns false and the position stays at the opening quote, but out has already
    // been overwritten.
    bool Quoted(std::string& out) {
        SkipBlanks();
        if (m_Pos >= m_Text.size() || m_Text[m_Pos] != '\'') return false;
        out.clear();
        for (size_t i = m_Pos + 1; i < m_Text.size(); ++i) {
            if (m_Text[i] != '\'') {
                out += m_Text[i];
                continue;
            }
            // Two quotes in a row stand for one quote inside the value and do not end it: 'it''s'
            // gives it's. Skipping the second one keeps it from being seen as the closing quote.
            if (i + 1 < m_Text.size() && m_Text[i + 1] == '\'') {
                out += '\'';
                ++i;
                continue;
            }
            m_Pos = i + 1;
            return true;
        }
        return false;
    }
    // Stops at the first character that is not a digit and does not judge what follows; "12abc"
    // gives 12 and leaves "abc" for the next check to refuse. The text is copied as written, with
    // its sign and leading zeros.
    bool Number(std::string& out, bool allowSign) {
        SkipBlanks();
        size_t end = m_Pos;
        if (allowSign && end < m_Text.size() && m_Text[end] == '-') ++end;
        const size_t digits = end;
        while (end < m_Text.size() && std::isdigit(static_cast<unsigned char>(m_Text[end]))) ++end;
        // At least one digit is needed, and 18 is the most that always fits a signed 64-bit
        // integer, whose largest value has 19 digits. Callers can therefore use std::stoll on the
        // result without an overflow.
        if (end == digits || end - digits > 18) return false;
        out.assign(m_Text.substr(m_Pos, end - m_Pos));
        m_Pos = end;
        return true;
    }
    // A number, bare or in quotes.
    bool NumberValue(std::string& out, bool allowSign) {
        std::string q;
        const size_t save = m_Pos;
        if (Quoted(q)) {
            // The quoted text gets a reader of its own, so the same digit rules apply inside the
            // quotes. Blanks around the digits are dropped: ' 1000 ' gives 1000 and compares equal
            // to it.
            TFormReader inner(q);
            if (inner.Number(out, allowSign) && inner.AtEnd()) return true;
            // Quoted has already moved past the closing quote, so the position is put back to make
            // a failed call consume nothing.
            m_Pos = save;
            return false;
        }
        return Number(out, allowSign);
    }
    // Only blanks and one optional ";" remain.
    bool AtEnd() {
        // The result of Symbol is ignored because the semicolon is optional. A second one stays
        // unread and makes the end test fail.
        Symbol(';');
        SkipBlanks();
        return m_Pos == m_Text.size();
    }

    size_t Pos() const { return m_Pos; }
    // Goes back to a position taken earlier from Pos; this is how the builder undoes a look ahead.
    void Seek(size_t pos) { m_Pos = pos; }
    // Nothing but blanks remains.
    bool AtTextEnd() {
        SkipBlanks();
        return m_Pos == m_Text.size();
    }
    // A name (a letter or "_", then letters, digits and "_"), optionally
    // behind a one-letter alias and a point.
    bool Column(std::string& name) {
        SkipBlanks();
        size_t p = m_Pos;
        auto nameAt = [this](size_t from) {
            size_t end = from;
            if (end < m_Text.size() &&
                (std::isalpha(static_cast<unsigned char>(m_Text[end])) || m_Text[end] == '_')) {
                ++end;
                while (end < m_Text.size() &&
                       (std::isalnum(static_cast<unsigned char>(m_Text[end])) || m_Text[end] == '_'))
                    ++end;
            }
            return end;
        };
        // The alias is skipped and not handed out, since the server puts its own in front of the
        // column. Only one letter directly before the point counts: in "ab.name" the name read
        // would be "ab", and the point behind it makes the call fail.
        if (p + 1 < m_Text.size() && std::isalpha(static_cast<unsigned char>(m_Text[p])) &&
            m_Text[p + 1] == '.')
            p += 2;
        const size_t end = nameAt(p);
        if (end == p) return false;
        // A name runs to a character that cannot continue it.
        if (end < m_Text.size() && m_Text[end] == '.') return false;
        name.assign(m_Text.substr(p, end - p));
        m_Pos = end;
        return true;
    }
    // =, <>, !=, <=, >=, <, > or like, written back in the server's form.
    bool Operator(std::string& op) {
        SkipBlanks();
        // The two-character symbols come first because the first match wins. With "<" ahead of
        // "<=", the text "<= 5" would be read as "<" and leave "= 5", which is no value.
        static const std::pair<const char*, const char*> kSymbols[] = {
            {"<>", "<>"}, {"!=", "<>"}, {"<=", "<="}, {">=", ">="}, {"=", "="}, {"<", "<"}, {">", ">"}};
        for (const auto& [written, server] : kSymbols) {
            if (m_Text.substr(m_Pos).starts_with(written)) {
                m_Pos += std::string_view(written).size();
                op = server;
                return true;
            }
        }
        // Going through Word means that "like" must stand as a whole word, so "likes" is no
        // operator.
        if (Word("like")) {
            op = "LIKE";
            return true;
        }
        return false;
    }
    // A whole or decimal number, optionally negative.
    bool Decimal(std::string& out) {
        SkipBlanks();
        size_t end = m_Pos;
        if (end < m_Text.size() && m_Text[end] == '-') ++end;
        const size_t digits = end;
        while (end < m_Text.size() && std::isdigit(static_cast<unsigned char>(m_Text[end]))) ++end;
        if (end == digits || end - digits > 18) return false;
        // The point is taken only when a digit follows. For "5." it stays unread, and the check on
        // the following character then refuses the whole number.
        if (end + 1 < m_Text.size() && m_Text[end] == '.' &&
            std::isdigit(static_cast<unsigned char>(m_Text[end + 1]))) {
            // The increment steps over the point, so fraction marks the first digit behind it and
            // the limit of 18 digits counts for the decimals alone.
            const size_t fraction = ++end;
            while (end < m_Text.size() && std::isdigit(static_cast<unsigned char>(m_Text[end]))) ++end;
            if (end - fraction > 18) return false;
        }
        // "12abc" is no number.
        if (end < m_Text.size() && (std::isalpha(static_cast<unsigned char>(m_Text[end])) ||
                                    m_Text[end] == '_' || m_Text[end] == '.'))
            return false;
        out.assign(m_Text.substr(m_Pos, end - m_Pos));
        m_Pos = end;
        return true;
    }

private:
    std::string_view m_Text;
    size_t m_Pos = 0;
};

// Only tests the text; the parsed value is dropped and the caller keeps the text as it was typed.
bool FormsValidDateTime(const std::string& text) {
    TDbDateTime dt;
    return TDbDateTime::Parse(text, dt);
}

}  // namespace

// Tries the two updates in turn and returns Kind None when neither fits the whole text. Each block
// makes its own reader, because a failed form leaves its reader somewhere in the middle.
TPermittedUpdate ParsePermittedUpdate(std::string_view text) {
    TPermittedUpdate result;
    {
        TFormReader r(text);
        std::string placeholder, docId;
        // The && chain reads strictly from left to right and stops at the first part that does not
        // fit. The number is compared as text, so 1000 and '1000' pass while 01000 does not.
        if (r.Word("update") && r.Word("document") && r.Word("set") && r.Word("p_id") && r.Symbol('=') &&
            r.NumberValue(placeholder, false) && placeholder == "1000" && r.Word("where") &&
            r.Word("doc_id") && r.Symbol('=') && r.NumberValue(docId, false) && r.AtEnd()) {
            result.Kind = TPermittedUpdate::DetachDocument;
            result.DocId = docId;
            return result;
        }
    }
    {
        TFormReader r(text);
        std::string value, name;
        // Here the value may be negative. The name in quotes is compared exactly, with case,
        // unlike the keywords and column names around it.
        if (r.Word("update") && r.Word("dic_warn") && r.Word("set") && r.Word("warn_value") &&
            r.Symbol('=') && r.NumberValue(value, true) && r.Word("where") && r.Word("sys_id") &&
            r.Symbol('=') && r.Quoted(name) && r.AtEnd() &&
            (name == "fhr_high" || name == "fhr_low" || name == "fhr_high_times" ||
             name == "fhr_low_times")) {
            result.Kind = TPermittedUpdate::SetWarnValue;
            result.WarnName = name;
            // Cannot overflow, since NumberValue lets through at most 18 digits.
            result.WarnValue = std::stoll(value);
            return result;
        }
    }
    return result;
}

TSearchCondition ParseSearchCondition(std::string_view text, bool allowLeadingAnd) {
    TSearchCondition result;
    // Runs one form on a new reader, so what an earlier form consumed has no effect. The result of
    // reading "and" is ignored because the word may be absent even where it is allowed.
    auto attempt = [&](auto&& form) {
        TFormReader r(text);
        if (allowLeadingAnd) r.Word("and");
        return form(r);
    };
    // Shared by all the forms. A failed attempt may leave text in them, so they are used only
    // after a form has matched to its end.
    std::string a, b;
    if (attempt([&](TFormReader& r) {
            return (r.Word("doc_id") || r.Word("a.doc_id")) && r.Word("like") && r.Quoted(a) && r.AtEnd();
        })) {
        result.Kind = TSearchCondition::DocIdLike;
        result.Pattern = a;
    } else if (attempt([&](TFormReader& r) {
                   return (r.Word("a.p_id") || r.Word("p_id")) && r.Word("like") && r.Quoted(a) && r.AtEnd();
               })) {
        result.Kind = TSearchCondition::PatientIdLike;
        result.Pattern = a;
    } else if (attempt([&](TFormReader& r) {
                   // The "and" here belongs to the range and is not the optional leading one. When
                   // either end is no valid date and time, no branch is taken and Kind stays None.
                   return (r.Word("happen_time") || r.Word("a.happen_time")) && r.Word("between") &&
                          r.Quoted(a) && r.Word("and") && r.Quoted(b) && r.AtEnd();
               }) &&
               FormsValidDateTime(a) && FormsValidDateTime(b)) {
        result.Kind = TSearchCondition::HappenTimeBetween;
        result.From = a;
        result.To = b;
    }
    return result;
}

namespace {

// Builds one clause from the reader: column names checked against the
// table, values collected in their order.
class TClauseBuilder {
public:
    // The column list is held by reference and the text and alias as views, so all three must
    // outlive the builder.
    TClauseBuilder(std::string_view text, const std::vector<std::string>& columns, std::string_view alias)
        : m_Reader(text), m_Columns(columns), m_Alias(alias) {}

    // Writes the comparisons in the order they were typed, without parentheses, so the database's
    // usual precedence of AND over OR applies. With alias t, "a.x = 5 or y like 'b%'" becomes
    // "t.`x` = ? OR t.`y` LIKE ?" with the values 5 and b%.
    bool Condition() {
        if (!Comparison()) return false;
        for (;;) {
            const size_t save = m_Reader.Pos();
            if (m_Reader.Word("and")) {
                m_Out.Sql += " AND ";
            } else if (m_Reader.Word("or")) {
                m_Out.Sql += " OR ";
            } else {
                // Neither joiner follows, so the condition ends here. Whether the rest of the text
                // is acceptable is decided in Finish.
                m_Reader.Seek(save);
                return true;
            }
            if (!Comparison()) return false;
        }
    }

    bool Ordering() {
        if (!m_Reader.Word("order") || !m_Reader.Word("by")) return false;
        m_Out.Sql += "ORDER BY ";
        // The comma expression in the loop test writes ", " only after a comma was read and yields
        // true, so the loop goes on to the next item. A trailing comma fails because another item
        // must follow.
        do {
            if (!OrderItem()) return false;
        } while (m_Reader.Symbol(',') && (m_Out.Sql += ", ", true));
        if (m_Reader.Word("limit")) {
            std::string n;
            // The limit must be a bare number without a sign. It is bound after the values of the
            // order items, matching the place of its "?" at the end.
            if (!m_Reader.Number(n, false)) return false;
            m_Out.Sql += " LIMIT ?";
            m_Out.Values.emplace_back(static_cast<std::int64_t>(std::stoll(n)));
        }
        return true;
    }

    TClientClause Finish(bool ok) {
        // A half-built clause is dropped and an empty one with Ok false is returned. This end test
        // allows blanks only, so a closing ";" makes the clause fail.
        if (!ok || !m_Reader.AtTextEnd()) return {};
        m_Out.Ok = true;
        // Moves the clause out, so a builder serves for one clause.
        return std::move(m_Out);
    }

private:
    bool ColumnRef() {
        std::string name;
        if (!m_Reader.Column(name)) return false;
        for (const std::string& c : m_Columns) {
            if (c.size() != name.size()) continue;
            bool same = true;
            for (size_t i = 0; i < c.size() && same; ++i)
                same = std::tolower(static_cast<unsigned char>(c[i])) ==
                       std::tolower(static_cast<unsigned char>(name[i]));
            if (!same) continue;
            // Writes the spelling from the table's list and not the one in the text, so the
            // client's own characters do not get into the SQL here.
            m_Out.Sql.append(m_Alias).append(".`").append(c).append("`");
            return true;
        }
        return false;
    }

    // The way a value is written decides its type: '5' is bound as text, 5 as a 64-bit integer and
    // 5.5 as a double. The "?" is added only once the value has been stored, which keeps marks and
    // values equal in number.
    bool Value() {
        std::string v;
        if (m_Reader.Quoted(v)) {
            m_Out.Values.emplace_back(std::move(v));
        } else if (m_Reader.Decimal(v)) {
            if (v.find('.') == std::string::npos)
                m_Out.Values.emplace_back(static_cast<std::int64_t>(std::stoll(v)));
            else
                m_Out.Values.emplace_back(std::stod(v));
        } else {
            return false;
        }
        m_Out.Sql += "?";
        return true;
    }

    // After the column: the operator and its value or values.
    bool ComparisonTail() {
        // Tested before the operators, which do not include "between". The "and" of the range is
        // consumed here, so Condition does not take it for a joiner.
        if (m_Reader.Word("between")) {
            m_Out.Sql += " BETWEEN ";
            if (!Value() || !m_Reader.Word("and")) return false;
            m_Out.Sql += " AND ";
            return Value();
        }
        std::string op;
        if (!m_Reader.Operator(op)) return false;
        m_Out.Sql.append(" ").append(op).append(" ");
        return Value();
    }

    bool Comparison() { return ColumnRef() && ComparisonTail(); }

    bool OrderItem() {
        // Remembers where this item begins, because only after the column has been written is it
        // known whether a parenthesis belongs in front of it.
        const size_t sqlStart = m_Out.Sql.size();
        if (!ColumnRef()) return false;
        const size_t save = m_Reader.Pos();
        std::string op;
        // The look ahead runs on a copy, so m_Reader still stands before the operator and
        // ComparisonTail can read it again.
        TFormReader probe = m_Reader;
        if (probe.Word("between") || probe.Operator(op)) {
            // With alias t, "p_id = 5 desc" becomes "(t.`p_id` = ?) DESC", which sorts by the
            // outcome of the comparison.
            m_Out.Sql.insert(sqlStart, "(");
            if (!ComparisonTail()) return false;
            m_Out.Sql += ")";
        } else {
            m_Reader.Seek(save);
        }
        if (m_Reader.Word("asc"))
            m_Out.Sql += " ASC";
        else if (m_Reader.Word("desc"))
            m_Out.Sql += " DESC";
        return true;
    }

    TFormReader m_Reader;
    const std::vector<std::string>& m_Columns;
    std::string_view m_Alias;
    TClientClause m_Out;
};

}  // namespace

TClientClause ParseClientClause(std::string_view text, TClauseForm form,
                                const std::vector<std::string>& columns, std::string_view alias) {
    // Any standard exception from reading or converting ends as a clause that is not Ok, so
    // callers have one kind of failure to handle.
    try {
        TClauseBuilder b(text, columns, alias);
        return b.Finish(form == TClauseForm::Condition ? b.Condition() : b.Ordering());
    } catch (const std::exception&) {
        return {};  // a number out of range
    }
}
