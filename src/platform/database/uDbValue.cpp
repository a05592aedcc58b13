/*
 * Converts database values between their stored kind and the type a caller asks for, and looks
 * values up in a result by column name. The As methods switch on the stored kind and give zero,
 * empty text or a default date where no conversion exists, so callers get no error from them. Date
 * text passes through TDbDateTime::Parse, which checks form and calendar before it hands anything
 * out, and ToString writes a form that Parse can read back.
 */
#include "uDbValue.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace {

// Takes exactly count digits, with no sign or blank. pos and out change only on success: reading 4
// from "2024-05" gives 2024 and leaves pos at the dash.
bool DbReadDigits(std::string_view s, size_t& pos, size_t count, int& out) {
    if (pos + count > s.size()) return false;
    int v = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    pos += count;
    out = v;
    return true;
}

bool DbIsLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1 to 12, as it indexes the table unchecked.
int DbDaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && DbIsLeapYear(y) ? 29 : days[m - 1];
}

}  // namespace

std::string TDbDateTime::ToString() const {
    char buf[48];
    // The fraction is padded to six digits because Parse weighs digits by position: 5000
    // microseconds print as .005000.
    if (Microsecond)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%06d", Year, Month, Day, Hour, Minute,
                      Second, Microsecond);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", Year, Month, Day, Hour, Minute,
                      Second);
    return buf;
}

// Accepts a date alone, or with hours and minutes, then optional seconds and fraction. Work is
// done on a local copy, so out is untouched on failure.
bool TDbDateTime::Parse(std::string_view s, TDbDateTime& out) {
    TDbDateTime d;
    d.Year = d.Month = d.Day = 0;
    size_t p = 0;
    // The order of the tests matters: p is checked against the size before each separator is read,
    // and every successful step moves it on.
    if (!DbReadDigits(s, p, 4, d.Year) || p >= s.size() || s[p++] != '-' || !DbReadDigits(s, p, 2, d.Month) ||
        p >= s.size() || s[p++] != '-' || !DbReadDigits(s, p, 2, d.Day))
        return false;
    if (p < s.size()) {
        if (s[p] != ' ' && s[p] != 'T') return false;
        ++p;
        if (!DbReadDigits(s, p, 2, d.Hour) || p >= s.size() || s[p++] != ':' ||
            !DbReadDigits(s, p, 2, d.Minute))
            return false;
        if (p < s.size()) {
            if (s[p++] != ':' || !DbReadDigits(s, p, 2, d.Second)) return false;
            if (p < s.size()) {
                if (s[p++] != '.') return false;
                int scale = 100000;
                size_t digits = 0;
                for (; p < s.size() && s[p] >= '0' && s[p] <= '9'; ++p, ++digits) {
                    // The first digit counts 100000, so ".5" gives 500000. After six digits scale
                    // is 0 and further ones are skipped, not rounded.
                    if (scale) d.Microsecond += (s[p] - '0') * scale;
                    scale /= 10;
                }
                if (!digits || p != s.size()) return false;
            }
        }
    }
    // The database's zero date stands for "no date".
    const bool zeroDate = d.Year == 0 && d.Month == 0 && d.Day == 0;
    // The month test must stay ahead of DbDaysInMonth. Partly zero dates such as 2024-00-00 are
    // refused, and so is 2023-02-29.
    if (!zeroDate && (d.Month < 1 || d.Month > 12 || d.Day < 1 || d.Day > DbDaysInMonth(d.Year, d.Month)))
        return false;
    if (d.Hour > 23 || d.Minute > 59 || d.Second > 59) return false;
    out = d;
    return true;
}

TDbValue TDbValue::Blob(std::string bytes) {
    TDbValue v;
    v.m_Kind = TDbValueKind::Blob;
    v.m_Bytes = std::move(bytes);
    return v;
}

TDbValue TDbValue::Blob(const void* data, size_t size) {
    return Blob(std::string(static_cast<const char*>(data), size));
}

int64_t TDbValue::AsInteger() const {
    switch (m_Kind) {
        case TDbValueKind::Integer:
            return m_Int;
        case TDbValueKind::Float:
            // The cast cuts towards zero: 2.9 gives 2 and -2.9 gives -2.
            return static_cast<int64_t>(m_Float);
        case TDbValueKind::Text: {
            int64_t v = 0;
            const char* b = m_Bytes.data();
            while (b < m_Bytes.data() + m_Bytes.size() && *b == ' ') ++b;
            // Reading stops at the first character that does not fit, so "12.7" gives 12; with no
            // number, or one too large, v stays 0.
            std::from_chars(b, m_Bytes.data() + m_Bytes.size(), v);
            return v;
        }
        default:
            return 0;
    }
}

double TDbValue::AsFloat() const {
    switch (m_Kind) {
        case TDbValueKind::Integer:
            return static_cast<double>(m_Int);
        case TDbValueKind::Float:
            return m_Float;
        case TDbValueKind::Text:
            return std::strtod(m_Bytes.c_str(), nullptr);
        default:
            return 0;
    }
}

std::string TDbValue::AsText() const {
    switch (m_Kind) {
        case TDbValueKind::Integer:
            return std::to_string(m_Int);
        case TDbValueKind::Float: {
            char buf[32];
            // Fifteen significant digits keep 0.1 as "0.1" instead of showing its binary rounding.
            std::snprintf(buf, sizeof buf, "%.15g", m_Float);
            return buf;
        }
        case TDbValueKind::DateTime:
            return m_DateTime.ToString();
        case TDbValueKind::Text:
        case TDbValueKind::Blob:
            return m_Bytes;
        default:
            return {};
    }
}

TDbDateTime TDbValue::AsDateTime() const {
    TDbDateTime d;
    if (m_Kind == TDbValueKind::DateTime) return m_DateTime;
    // Text that does not parse leaves d at its defaults.
    if (m_Kind == TDbValueKind::Text) TDbDateTime::Parse(m_Bytes, d);
    return d;
}

// Ignores case for ASCII letters only; with duplicate names the first column wins.
int TDbRows::ColumnIndex(std::string_view name) const {
    for (size_t i = 0; i < Columns.size(); ++i) {
        const std::string& c = Columns[i].Name;
        if (c.size() != name.size()) continue;
        bool same = true;
        for (size_t k = 0; k < c.size() && same; ++k) {
            char a = c[k], b = name[k];
            if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
            same = a == b;
        }
        if (same) return static_cast<int>(i);
    }
    return -1;
}

const TDbValue& TDbRows::Value(size_t row, std::string_view column) const {
    // Static, so the returned reference stays valid after the call. A reference into Rows lasts
    // only as long as that row does.
    static const TDbValue null;
    const int c = ColumnIndex(column);
    if (c < 0 || row >= Rows.size()) return null;
    return Rows[row][static_cast<size_t>(c)];
}
