#include "uClientStatementForms.h"

#include <cctype>

#include "uDbValue.h"

namespace {

// A small reader over the text: words, symbols, quoted values, numbers.
class TFormReader {
public:
    explicit TFormReader(std::string_view text) : m_Text(text) {}

    void SkipBlanks() {
        while (m_Pos < m_Text.size() && std::isspace(static_cast<unsigned char>(m_Text[m_Pos]))) ++m_Pos;
    }
    // A keyword or name (letters, digits, "_", "."), compared without case.
    bool Word(std::string_view word) {
        SkipBlanks();
        size_t end = m_Pos;
        while (end < m_Text.size() && (std::isalnum(static_cast<unsigned char>(m_Text[end])) ||
                                       m_Text[end] == '_' || m_Text[end] == '.'))
            ++end;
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
    bool Quoted(std::string& out) {
        SkipBlanks();
        if (m_Pos >= m_Text.size() || m_Text[m_Pos] != '\'') return false;
        out.clear();
        for (size_t i = m_Pos + 1; i < m_Text.size(); ++i) {
            if (m_Text[i] != '\'') {
                out += m_Text[i];
                continue;
            }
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
    bool Number(std::string& out, bool allowSign) {
        SkipBlanks();
        size_t end = m_Pos;
        if (allowSign && end < m_Text.size() && m_Text[end] == '-') ++end;
        const size_t digits = end;
        while (end < m_Text.size() && std::isdigit(static_cast<unsigned char>(m_Text[end]))) ++end;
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
            TFormReader inner(q);
            if (inner.Number(out, allowSign) && inner.AtEnd()) return true;
            m_Pos = save;
            return false;
        }
        return Number(out, allowSign);
    }
    // Only blanks and one optional ";" remain.
    bool AtEnd() {
        Symbol(';');
        SkipBlanks();
        return m_Pos == m_Text.size();
    }

private:
    std::string_view m_Text;
    size_t m_Pos = 0;
};

bool FormsValidDateTime(const std::string& text) {
    TDbDateTime dt;
    return TDbDateTime::Parse(text, dt);
}

}  // namespace

TPermittedUpdate ParsePermittedUpdate(std::string_view text) {
    TPermittedUpdate result;
    {
        TFormReader r(text);
        std::string placeholder, docId;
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
        if (r.Word("update") && r.Word("dic_warn") && r.Word("set") && r.Word("warn_value") &&
            r.Symbol('=') && r.NumberValue(value, true) && r.Word("where") && r.Word("sys_id") &&
            r.Symbol('=') && r.Quoted(name) && r.AtEnd() &&
            (name == "fhr_high" || name == "fhr_low" || name == "fhr_high_times" ||
             name == "fhr_low_times")) {
            result.Kind = TPermittedUpdate::SetWarnValue;
            result.WarnName = name;
            result.WarnValue = std::stoll(value);
            return result;
        }
    }
    return result;
}

TSearchCondition ParseSearchCondition(std::string_view text, bool allowLeadingAnd) {
    TSearchCondition result;
    auto attempt = [&](auto&& form) {
        TFormReader r(text);
        if (allowLeadingAnd) r.Word("and");
        return form(r);
    };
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
