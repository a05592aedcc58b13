#pragma once
// Values that travel between the program and the database: statement
// parameters and the cells of a result.
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A calendar date and time of day as the database stores it (no time zone).
struct TDbDateTime {
    int Year = 1899, Month = 12, Day = 30;  // the null date of the client datasets
    int Hour = 0, Minute = 0, Second = 0;
    int Microsecond = 0;

    bool operator==(const TDbDateTime&) const = default;
    // "yyyy-mm-dd hh:nn:ss", with ".zzzzzz" only when there are microseconds.
    std::string ToString() const;
    // Takes "yyyy-mm-dd", "yyyy-mm-dd hh:nn[:ss[.f…]]" (also with "T"); false
    // when the text is none of these or names no valid date and time.
    static bool Parse(std::string_view text, TDbDateTime& out);
};

enum class TDbValueKind { Null, Integer, Float, Text, DateTime, Blob };

class TDbValue {
public:
    TDbValue() = default;
    TDbValue(std::nullptr_t) {}
    template <std::integral I>
    TDbValue(I v) : m_Kind(TDbValueKind::Integer), m_Int(static_cast<int64_t>(v)) {}
    TDbValue(double v) : m_Kind(TDbValueKind::Float), m_Float(v) {}
    TDbValue(const char* text) : m_Kind(TDbValueKind::Text), m_Bytes(text ? text : "") {}
    TDbValue(std::string text) : m_Kind(TDbValueKind::Text), m_Bytes(std::move(text)) {}
    TDbValue(std::string_view text) : m_Kind(TDbValueKind::Text), m_Bytes(text) {}
    TDbValue(const TDbDateTime& dt) : m_Kind(TDbValueKind::DateTime), m_DateTime(dt) {}

    static TDbValue Blob(std::string bytes);
    static TDbValue Blob(const void* data, size_t size);

    TDbValueKind Kind() const { return m_Kind; }
    bool IsNull() const { return m_Kind == TDbValueKind::Null; }
    // Conversions take what makes sense of the other kinds (a number from its
    // text, the text of a number); a null gives 0 or empty.
    int64_t AsInteger() const;
    double AsFloat() const;
    std::string AsText() const;
    TDbDateTime AsDateTime() const;
    // Raw bytes of a text or blob.
    const std::string& Bytes() const { return m_Bytes; }

    bool operator==(const TDbValue&) const = default;

private:
    TDbValueKind m_Kind = TDbValueKind::Null;
    int64_t m_Int = 0;
    double m_Float = 0;
    std::string m_Bytes;
    TDbDateTime m_DateTime;
};

// What a result column holds, in the terms of the client datasets.
enum class TDbFieldKind { Integer, Float, Text, Memo, DateTime, Date, Time, Blob };

struct TDbColumn {
    std::string Name;
    TDbFieldKind Kind = TDbFieldKind::Text;
    unsigned Size = 0;      // characters of a text column
    unsigned Decimals = 0;  // of a decimal column
    bool Required = false;  // NOT NULL
    bool Key = false;       // part of the primary key
    bool Unsigned = false;
    bool Large = false;  // an integer that needs 64 bits
};

// A result read whole from the server, so it outlives the connection's turn.
class TDbRows {
public:
    std::vector<TDbColumn> Columns;
    std::vector<std::vector<TDbValue>> Rows;

    size_t RowCount() const { return Rows.size(); }
    // Index of a column by name, ignoring ASCII case; -1 when there is none.
    int ColumnIndex(std::string_view name) const;
    // The cell, or a null value for an unknown column or row.
    const TDbValue& Value(size_t row, std::string_view column) const;
};
