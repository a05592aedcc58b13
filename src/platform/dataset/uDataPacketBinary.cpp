// The binary form of the data packet, little-endian throughout:
//   header   signature 96 19 E0 BD, i32 version (1), i32 24 (size of this
//            fixed part), u16 field count, i32 record count, i32 3, u16 size of
//            the whole header (fixed part, fields, dataset properties)
//   fields   u8 name length, name, u16 field size, u16 field type, u16
//            attributes, u16 property count, properties
//   u16 dataset property count, dataset properties
//   records  u8 status, a 2-bit flag per field (4 fields a byte, lowest bits
//            first: 0 value follows, 1 null, 2 not changed), the values
// A property: u8 name length, name, u16 size, u16 type, then the value of
// that size; an array type (0x80) has a u32 count and count values.
// Field types: low 6 bits the kind (1 int, 2 unsigned, 3 boolean, 4 double,
// 6 date, 7 time, 8 timestamp, 9 8-bit string, 10 UTF-16 string, 11 bytes);
// 0x40 marks a varying value, preceded by its length in as many bytes as the
// field size says.
//
// Where the public description is open we chose:
// - text is written as UTF-16LE strings (kind 10) with a 2-byte length
//   (4 when a value is longer), the width in characters in the field property
//   WIDTH; 8-bit strings are read as UTF-8;
// - blobs and memos are varying bytes with a 4-byte length and the property
//   SUBTYPE "Binary" or "Text"; memo bytes are UTF-8;
// - timestamps are doubles counting milliseconds from 0001-01-01 with that
//   day counted as day 1 (TDateTime 0 is 693594 days);
// - the record status uses the XML RowState numbers (0, 1 old values,
//   2 deleted, 4 inserted, 8 modified);
// - the dataset properties CHANGE_LOG (u32 array) and DATASET_DELTA (u32 1)
//   mean what the XML PARAMS of the same names mean;
// - the header size is only 16 bits: a longer header (a long change log) is
//   written as 0xFFFF, and readers walk the header instead of trusting it.

#include <QtEndian>
#include <cmath>
#include <cstring>

#include "uDataStore.h"

namespace kv_binpacket {

// The low six bits hold the kind, and kVarying and kArray are added to it, so a type must be
// masked with kKindMask before it is compared. kBcd has no case in ReadField and ends there as an
// unsupported type.
enum : std::uint16_t {
    kInt = 1,
    kUInt = 2,
    kBool = 3,
    kFloat = 4,
    kBcd = 5,
    kDate = 6,
    kTime = 7,
    kTimeStamp = 8,
    kZString = 9,
    kUnicode = 10,
    kBytes = 11,
    kKindMask = 0x3F,
    kVarying = 0x40,
    kArray = 0x80,
};

// Two-bit values, so a fourth one, 3, can occur in a packet. ReadBinary rejects it.
enum : std::uint8_t { kFlagValue = 0, kFlagNull = 1, kFlagNotChanged = 2 };

constexpr double kMSecsPerDay = 86400000.0;
constexpr double kDaysTo1899 = 693594.0;

// Whole milliseconds, computed so that a value read back equals what
// EncodeDateTime gives for the same date and time.
double DateTimeToMSecs(double dt) {
    // A TDateTime before day 0 counts days downwards but its time of day upwards: -1.25 is day -1
    // at 06:00. Whole days and fraction are therefore split towards zero, and the fraction is
    // taken without its sign.
    const double whole = std::trunc(dt);
    auto days = static_cast<std::int64_t>(whole);
    std::int64_t ms = std::llround(std::fabs(dt - whole) * kMSecsPerDay);
    // Rounding can reach a full day. 0.9999999999 gives 86400000 ms, which becomes day 1 with 0
    // ms.
    if (ms >= static_cast<std::int64_t>(kMSecsPerDay)) {
        ms -= static_cast<std::int64_t>(kMSecsPerDay);
        ++days;
    }
    // The sum is made in 64-bit integers, so no fraction of a day is rounded on the way. For 1.5
    // it is 693595 * 86400000 + 43200000 = 59926651200000.
    return static_cast<double>((days + static_cast<std::int64_t>(kDaysTo1899)) * 86400000 + ms);
}

// The inverse of DateTimeToMSecs. It splits the count into days and milliseconds of the day, then
// puts the TDateTime together with the sign rule for days before 0.
double MSecsToDateTime(double value) {
    const auto ms = static_cast<std::int64_t>(std::llround(value));
    std::int64_t days = ms / 86400000, msOfDay = ms % 86400000;
    // Integer division rounds towards zero, so a negative count leaves a negative remainder. -1
    // gives day 0 and -1 ms, corrected to day -1 and 86399999 ms.
    if (msOfDay < 0) {
        msOfDay += 86400000;
        --days;
    }
    const double serial = static_cast<double>(days - static_cast<std::int64_t>(kDaysTo1899));
    const double frac = static_cast<double>(msOfDay) / kMSecsPerDay;
    // For negative days the time is subtracted, as the fraction counts upwards whatever the sign:
    // day -1 at 06:00 is -1.25, not -0.75.
    return serial >= 0 ? serial + frac : serial - frac;
}

// Appends to one growing buffer. Nothing is aligned or padded, so the order of the calls is the
// layout of the packet.
class TWriter {
public:
    QByteArray Out;
    void U8(std::uint8_t v) { Out.append(static_cast<char>(v)); }
    // Callers name T explicitly because it decides how many bytes are written. Le(4) would write
    // an int of four bytes where Le<std::uint16_t>(4) writes two.
    template <typename T>
    void Le(T v) {
        char b[sizeof(T)];
        qToLittleEndian(v, b);
        Out.append(b, sizeof(T));
    }
    void Name(const QString& name) {
        const QByteArray n = name.toUtf8();
        // The length has a single byte in front of the name and counts UTF-8 bytes, not
        // characters. A name of 200 two-byte letters needs 400 bytes and is refused.
        if (n.size() > 255)
            FailDataSet(QStringLiteral("Field name '%1' is too long for the binary form").arg(name));
        U8(static_cast<std::uint8_t>(n.size()));
        Out.append(n);
    }
    void PropU32(const char* name, std::uint32_t v) {
        Name(QLatin1StringView(name));
        Le<std::uint16_t>(4);
        Le<std::uint16_t>(kUInt);
        Le<std::uint32_t>(v);
    }
    void PropText(const char* name, const char* text) {
        // The terminating zero counts towards the size, so "Text" is written with size 5.
        const auto len = static_cast<std::uint16_t>(std::strlen(text) + 1);
        Name(QLatin1StringView(name));
        Le<std::uint16_t>(len);
        Le<std::uint16_t>(kZString);
        Out.append(text, len);  // with its terminating zero
    }
};

// Walks the packet front to back without copying it. The byte array must outlive the reader, and
// pointers returned by Take point into it.
class TReader {
public:
    explicit TReader(const QByteArray& b)
        : m_P(b.constData()), m_End(b.constData() + b.size()), m_Begin(m_P) {}
    // Every read goes through here, so this one check keeps the reader inside the packet. It
    // compares n with the bytes left instead of adding n to the pointer, which could run past the
    // end for a large n.
    const char* Take(size_t n) {
        if (static_cast<size_t>(m_End - m_P) < n)
            FailDataSet(QStringLiteral("Truncated binary data packet: %1 bytes needed at offset %2, %3 left")
                            .arg(n)
                            .arg(m_P - m_Begin)
                            .arg(m_End - m_P));
        const char* p = m_P;
        m_P += n;
        return p;
    }
    std::uint8_t U8() { return static_cast<std::uint8_t>(*Take(1)); }
    template <typename T>
    T Le() {
        return qFromLittleEndian<T>(Take(sizeof(T)));
    }
    // Reads a length stored in 1, 2 or 4 bytes. Any other width comes from a damaged type or size
    // and raises an error.
    std::uint64_t Length(int width) {
        switch (width) {
            case 1:
                return U8();
            case 2:
                return Le<std::uint16_t>();
            case 4:
                return Le<std::uint32_t>();
            default:
                FailDataSet(QStringLiteral("Binary data packet with a length of %1 bytes").arg(width));
        }
    }
    QString Name() {
        const std::uint8_t n = U8();
        return QString::fromUtf8(Take(n), n);
    }
    size_t Left() const { return static_cast<size_t>(m_End - m_P); }

private:
    const char* m_P;
    const char* m_End;
    const char* m_Begin;
};

// Def is what the dataset gets to see. Type and Size describe how the values lie in the packet,
// and several layouts can lead to the same Def.
struct TBinField {
    TFieldDef Def;
    std::uint16_t Type = 0;
    std::uint16_t Size = 0;
    // The memo bytes are UTF-16 instead of UTF-8. Set for the subtype "WideText", which this code
    // reads but does not write.
    bool WideMemo = false;
};

// One property with its value as raw bytes. PropU32 or PropText interprets them once the name is
// known.
struct TProp {
    QString Name;
    std::uint16_t Type = 0;
    QByteArray Data;  // the value, or for arrays count values
    std::uint32_t Count = 0;
};

TProp ReadProp(TReader& r) {
    TProp p;
    p.Name = r.Name();
    const std::uint16_t size = r.Le<std::uint16_t>();
    p.Type = r.Le<std::uint16_t>();
    // Tested before kVarying, since an array has its own count and the size then belongs to a
    // single element.
    if (p.Type & kArray) {
        p.Count = r.Le<std::uint32_t>();
        // Multiplied in 64 bits, as a 32-bit count times a 16-bit size can exceed 32 bits. The
        // result is compared with the bytes left before anything is copied.
        const std::uint64_t total = static_cast<std::uint64_t>(p.Count) * size;
        if (total > r.Left())
            FailDataSet(QStringLiteral("Truncated binary data packet in property '%1'").arg(p.Name));
        p.Data = QByteArray(r.Take(total), static_cast<qsizetype>(total));
    } else if (p.Type & kVarying) {
        const std::uint64_t len = r.Length(size);
        if (len > r.Left())
            FailDataSet(QStringLiteral("Truncated binary data packet in property '%1'").arg(p.Name));
        p.Data = QByteArray(r.Take(len), static_cast<qsizetype>(len));
    } else {
        p.Data = QByteArray(r.Take(size), size);
    }
    return p;
}

// Accepts the number in 4, 2 or 1 bytes. Any other size gives 0, which callers treat like an
// absent property: no width, or no change set.
std::uint32_t PropU32(const TProp& p) {
    if (p.Data.size() == 4) return qFromLittleEndian<std::uint32_t>(p.Data.constData());
    if (p.Data.size() == 2) return qFromLittleEndian<std::uint16_t>(p.Data.constData());
    if (p.Data.size() == 1) return static_cast<std::uint8_t>(p.Data[0]);
    return 0;
}

// Cuts at the first zero byte, so text matches with or without its terminator.
QByteArray PropText(const TProp& p) {
    QByteArray t = p.Data;
    const qsizetype z = t.indexOf('\0');
    if (z >= 0) t.truncate(z);
    return t;
}

TBinField ReadField(TReader& r) {
    TBinField f;
    f.Def.Name = r.Name();
    if (f.Def.Name.isEmpty()) FailDataSet(QStringLiteral("Binary data packet field without a name"));
    f.Size = r.Le<std::uint16_t>();
    f.Type = r.Le<std::uint16_t>();
    const std::uint16_t attrs = r.Le<std::uint16_t>();
    f.Def.Required = (attrs & 0x04) != 0;
    const std::uint16_t propCount = r.Le<std::uint16_t>();
    QByteArray subtype;
    int width = 0;
    // Each property is read even when its name is not used, because that is the only way to reach
    // the next one.
    for (std::uint16_t i = 0; i < propCount; ++i) {
        const TProp p = ReadProp(r);
        if (p.Name == u"WIDTH") width = static_cast<int>(PropU32(p));
        if (p.Name == u"SUBTYPE") subtype = PropText(p);
    }
    const std::uint16_t kind = f.Type & kKindMask;
    if (f.Type & kArray)
        FailDataSet(QStringLiteral("Binary data packet field '%1' is an array").arg(f.Def.Name));
    // Rejects a size that ReadValue could not handle. Its switches rely on this, as their default
    // branch takes the one size that is left, 8 bytes.
    auto needSize = [&](std::initializer_list<int> sizes) {
        for (int s : sizes)
            if (f.Size == s) return;
        FailDataSet(
            QStringLiteral("Binary data packet field '%1' has the size %2").arg(f.Def.Name).arg(f.Size));
    };
    switch (kind) {
        case kInt:
            needSize({1, 2, 4, 8});
            // A one-byte integer has no kind of its own and is widened to ftSmallint.
            f.Def.DataType = f.Size <= 2 ? ftSmallint : (f.Size == 4 ? ftInteger : ftLargeint);
            break;
        case kUInt:
            needSize({1, 2, 4, 8});
            // Unsigned values move up to the next wider signed kind. 65535 does not fit a 16-bit
            // ftSmallint, so a two-byte field becomes ftInteger, and a four-byte one ftLargeint.
            f.Def.DataType = f.Size == 1 ? ftSmallint : (f.Size == 2 ? ftInteger : ftLargeint);
            break;
        case kBool:
            needSize({1, 2, 4});
            f.Def.DataType = ftBoolean;
            break;
        case kFloat:
            needSize({8});
            f.Def.DataType = ftFloat;
            break;
        case kDate:
        case kTime:
            needSize({4});
            f.Def.DataType = ftDateTime;
            break;
        case kTimeStamp:
            needSize({8});
            f.Def.DataType = ftDateTime;
            break;
        case kZString:
        case kUnicode:
            if (f.Type & kVarying) needSize({1, 2, 4});
            f.Def.DataType = ftString;
            // WIDTH wins when given. Otherwise a fixed-length field tells its width by its size,
            // which is in bytes: 40 bytes of UTF-16 are 20 characters. For a varying field the
            // size is only that of the length prefix, so the width stays 0.
            f.Def.Size =
                width > 0 ? width : ((f.Type & kVarying) ? 0 : (kind == kUnicode ? f.Size / 2 : f.Size));
            break;
        case kBytes:
            if (f.Type & kVarying) needSize({1, 2, 4});
            // The subtype alone separates text from bytes. A field without one, or with an unknown
            // one, is read as a blob, which keeps its bytes unchanged.
            if (subtype == "Text" || subtype == "Memo" || subtype == "FmtMemo") {
                f.Def.DataType = ftMemo;
            } else if (subtype == "WideText") {
                f.Def.DataType = ftMemo;
                f.WideMemo = true;
            } else {
                f.Def.DataType = ftBlob;
            }
            break;
        default:
            FailDataSet(QStringLiteral("Binary data packet field '%1' has the unsupported type %2")
                            .arg(f.Def.Name)
                            .arg(f.Type));
    }
    return f;
}

// Reads exactly the bytes of one value, whatever its kind, since the next value starts right
// behind it. Integers of all sizes and booleans come back as 64-bit integers, dates and times as
// TDateTime doubles.
TValue ReadValue(TReader& r, const TBinField& f) {
    const std::uint16_t kind = f.Type & kKindMask;
    switch (kind) {
        case kInt:
            switch (f.Size) {
                case 1:
                    // The cast to a signed byte comes first, so that 0xFF becomes -1 and not 255.
                    return std::int64_t{static_cast<std::int8_t>(r.U8())};
                case 2:
                    return std::int64_t{r.Le<std::int16_t>()};
                case 4:
                    return std::int64_t{r.Le<std::int32_t>()};
                default:
                    return std::int64_t{r.Le<std::int64_t>()};
            }
        case kUInt:
            switch (f.Size) {
                case 1:
                    return std::int64_t{r.U8()};
                case 2:
                    return std::int64_t{r.Le<std::uint16_t>()};
                case 4:
                    return std::int64_t{r.Le<std::uint32_t>()};
                default:
                    return static_cast<std::int64_t>(r.Le<std::uint64_t>());
            }
        case kBool: {
            const std::uint64_t v = r.Length(f.Size);
            return std::int64_t{v != 0 ? 1 : 0};
        }
        case kFloat:
            return r.Le<double>();
        case kDate:  // days from 0001-01-01 counted as day 1
            // Day 693594 becomes 0, which is 1899-12-30 as a TDateTime.
            return static_cast<double>(r.Le<std::int32_t>()) - kDaysTo1899;
        case kTime:  // milliseconds of the day
            // A time alone is the fraction of a day, so 43200000 gives 0.5 on day 0.
            return static_cast<double>(r.Le<std::int32_t>()) / kMSecsPerDay;
        case kTimeStamp:
            return MSecsToDateTime(r.Le<double>());
        default:
            break;
    }
    // A fixed-length value fills the whole field size, while a varying one states its own length
    // first. Both lengths are in bytes, also for UTF-16 text.
    std::uint64_t len = f.Size;
    if (f.Type & kVarying) len = r.Length(f.Size);
    if (len > r.Left())
        FailDataSet(QStringLiteral("Truncated binary data packet in field '%1'").arg(f.Def.Name));
    const char* p = r.Take(len);
    const auto n = static_cast<qsizetype>(len);
    if (kind == kUnicode || (kind == kBytes && f.WideMemo)) {
        QString s = QString::fromUtf16(reinterpret_cast<const char16_t*>(p), n / 2);
        // Fixed-length text ends at its first zero or fills the field. In varying text the length
        // decides, and a zero inside it is kept.
        if (!(f.Type & kVarying)) s.truncate(s.indexOf(QChar(0)) >= 0 ? s.indexOf(QChar(0)) : s.size());
        return s;
    }
    if (kind == kZString) {
        qsizetype end = n;
        // strnlen stops at the field size, so text that fills the field completely needs no
        // terminator.
        if (!(f.Type & kVarying)) end = static_cast<qsizetype>(strnlen(p, len));
        return QString::fromUtf8(p, end);
    }
    if (f.Def.DataType == ftMemo) return QString::fromUtf8(p, n);
    return QByteArray(p, n);
}

}  // namespace kv_binpacket

using namespace kv_binpacket;

// Writes the header, the fields, the dataset properties and the records in one pass, after a first
// look at the text lengths. The header size is known only at the end of the header and is patched
// in afterwards.
QByteArray TDataPacketIo::WriteBinary(const TPacket& p) {
    TWriter w;
    const size_t fieldCount = p.Defs.size();
    // The text length width follows the longest value.
    std::vector<std::uint16_t> lenWidth(fieldCount, 2);
    for (size_t f = 0; f < fieldCount; ++f) {
        if (p.Defs[f].DataType != ftString) continue;
        for (const TPacketRecord& rec : p.Records) {
            const TValue& v = rec.Get()[f];
            // The prefix counts bytes. 32767 characters take 65534 and still fit two bytes, but
            // 32768 take 65536 and do not. One long value widens the prefix for the whole column,
            // because the width is stated once per field.
            if (v.index() == 3 && std::get<QString>(v).size() > 32767) {
                lenWidth[f] = 4;
                break;
            }
        }
    }
    // Only an estimate that saves repeated growing. The buffer still grows when the values need
    // more.
    w.Out.reserve(static_cast<qsizetype>(256 + p.Records.size() * (fieldCount * 10 + 4)));
    w.Out.append("\x96\x19\xE0\xBD", 4);
    w.Le<std::int32_t>(1);
    w.Le<std::int32_t>(24);
    if (fieldCount > 0xFFFF) FailDataSet(QStringLiteral("Too many fields for the binary form"));
    w.Le<std::uint16_t>(static_cast<std::uint16_t>(fieldCount));
    w.Le<std::int32_t>(static_cast<std::int32_t>(p.Records.size()));
    w.Le<std::int32_t>(3);
    w.Le<std::uint16_t>(0);  // header size, filled in below
    for (size_t f = 0; f < fieldCount; ++f) {
        const TFieldDef& def = p.Defs[f];
        w.Name(def.Name);
        // The three numbers are gathered first because they stand in front of the properties.
        // props must equal the number of properties written below, or a reader loses its place.
        std::uint16_t size = 0, type = 0, props = 0;
        switch (def.DataType) {
            case ftString:
                size = lenWidth[f];
                type = kUnicode | kVarying;
                // WIDTH is left out for text without a size, and reading then gives size 0 again.
                props = def.Size > 0 ? 1 : 0;
                break;
            case ftSmallint:
                size = 2;
                type = kInt;
                break;
            case ftInteger:
                size = 4;
                type = kInt;
                break;
            case ftLargeint:
                size = 8;
                type = kInt;
                break;
            case ftFloat:
                size = 8;
                type = kFloat;
                break;
            case ftDateTime:
                size = 8;
                type = kTimeStamp;
                break;
            case ftBoolean:
                // Booleans take two bytes here, though the reader also accepts one and four.
                size = 2;
                type = kBool;
                break;
            case ftBlob:
            case ftMemo:
                size = 4;
                type = kBytes | kVarying;
                props = 1;
                break;
        }
        w.Le<std::uint16_t>(size);
        w.Le<std::uint16_t>(type);
        w.Le<std::uint16_t>(def.Required ? 0x04 : 0);
        w.Le<std::uint16_t>(props);
        if (def.DataType == ftString && def.Size > 0)
            w.PropU32("WIDTH", static_cast<std::uint32_t>(def.Size));
        if (def.DataType == ftBlob) w.PropText("SUBTYPE", "Binary");
        if (def.DataType == ftMemo) w.PropText("SUBTYPE", "Text");
    }
    // Has to match the two conditional blocks below, as a reader takes exactly this many
    // properties.
    std::uint16_t dsProps = (p.ChangeLog.empty() ? 0 : 1) + (p.IsDelta ? 1 : 0);
    w.Le<std::uint16_t>(dsProps);
    if (!p.ChangeLog.empty()) {
        w.Name(QStringLiteral("CHANGE_LOG"));
        w.Le<std::uint16_t>(4);
        // For an array the size above is that of one element. The count follows the type, then the
        // numbers.
        w.Le<std::uint16_t>(kUInt | kArray);
        w.Le<std::uint32_t>(static_cast<std::uint32_t>(p.ChangeLog.size()));
        for (std::uint32_t v : p.ChangeLog) w.Le<std::uint32_t>(v);
    }
    if (p.IsDelta) w.PropU32("DATASET_DELTA", 1);
    const qsizetype headerSize = w.Out.size();
    // The size field is the last of the fixed part, at offset 4 + 4 + 4 + 2 + 4 + 4 = 22.
    qToLittleEndian<std::uint16_t>(headerSize > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(headerSize),
                                   w.Out.data() + 22);

    // Four fields share a byte, rounded up: 4 fields need one byte, 5 need two.
    const size_t flagBytes = (fieldCount + 3) / 4;
    std::vector<std::uint8_t> flags(flagBytes);
    for (const TPacketRecord& rec : p.Records) {
        const TValues& values = rec.Get();
        w.U8(rec.State);
        // The buffer is reused for each record and the flags are combined with |=, so bits of the
        // previous record would otherwise remain.
        std::fill(flags.begin(), flags.end(), 0);
        for (size_t f = 0; f < fieldCount; ++f) {
            const std::uint8_t flag = values[f].index() == 0     ? kFlagNull
                                      : values[f].IsNotChanged() ? kFlagNotChanged
                                                                 : kFlagValue;
            // Field 5 lies in byte 5 / 4 = 1, shifted by (5 % 4) * 2 = 2 bits, so a null there
            // sets the value 4.
            flags[f / 4] |= static_cast<std::uint8_t>(flag << ((f % 4) * 2));
        }
        w.Out.append(reinterpret_cast<const char*>(flags.data()), static_cast<qsizetype>(flagBytes));
        for (size_t f = 0; f < fieldCount; ++f) {
            const TValue& v = values[f];
            // The flag alone stands for such a field. ReadBinary takes no bytes for it, so none
            // may be written.
            if (v.IsNull()) continue;
            switch (p.Defs[f].DataType) {
                case ftString: {
                    const QString& s = std::get<QString>(v);
                    const auto bytes = static_cast<std::uint32_t>(s.size() * 2);
                    if (lenWidth[f] == 2)
                        w.Le<std::uint16_t>(static_cast<std::uint16_t>(bytes));
                    else
                        w.Le<std::uint32_t>(bytes);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
                    // The characters already have the byte order of the packet and are copied as
                    // one block. On other machines each one is converted on its own.
                    w.Out.append(reinterpret_cast<const char*>(s.utf16()), static_cast<qsizetype>(bytes));
#else
                    for (QChar c : s) w.Le<std::uint16_t>(c.unicode());
#endif
                    break;
                }
                case ftSmallint:
                    w.Le<std::int16_t>(static_cast<std::int16_t>(std::get<std::int64_t>(v)));
                    break;
                case ftInteger:
                    w.Le<std::int32_t>(static_cast<std::int32_t>(std::get<std::int64_t>(v)));
                    break;
                case ftLargeint:
                    w.Le<std::int64_t>(std::get<std::int64_t>(v));
                    break;
                case ftBoolean:
                    w.Le<std::uint16_t>(std::get<std::int64_t>(v) ? 1 : 0);
                    break;
                case ftFloat:
                    w.Le<double>(std::get<double>(v));
                    break;
                case ftDateTime:
                    w.Le<double>(DateTimeToMSecs(std::get<double>(v)));
                    break;
                case ftBlob: {
                    const QByteArray& b = std::get<QByteArray>(v);
                    w.Le<std::uint32_t>(static_cast<std::uint32_t>(b.size()));
                    w.Out.append(b);
                    break;
                }
                case ftMemo: {
                    // The length prefix counts UTF-8 bytes, so the text is converted before its
                    // size is taken.
                    const QByteArray b = std::get<QString>(v).toUtf8();
                    w.Le<std::uint32_t>(static_cast<std::uint32_t>(b.size()));
                    w.Out.append(b);
                    break;
                }
            }
        }
    }
    return w.Out;
}

// Parses the packet strictly in order: fixed part, fields, dataset properties, records. Each part
// sets how the next is read, and any error raises before a packet is returned.
TPacket TDataPacketIo::ReadBinary(const QByteArray& bytes) {
    TReader r(bytes);
    r.Take(4);  // signature, checked by the caller
    const std::int32_t version = r.Le<std::int32_t>();
    if (version < 1 || version > 3)
        FailDataSet(QStringLiteral("Binary data packet of unknown version %1").arg(version));
    // This number, the one after the record count and the header size are read only to move past
    // them. The end of the header is found by walking through its fields and properties.
    r.Le<std::int32_t>();
    const std::uint16_t fieldCount = r.Le<std::uint16_t>();
    const std::int32_t recordCount = r.Le<std::int32_t>();
    r.Le<std::int32_t>();
    r.Le<std::uint16_t>();
    if (fieldCount == 0) FailDataSet(QStringLiteral("Binary data packet without fields"));
    if (recordCount < 0) FailDataSet(QStringLiteral("Binary data packet with a negative record count"));

    TPacket p;
    std::vector<TBinField> fields;
    fields.reserve(fieldCount);
    for (std::uint16_t i = 0; i < fieldCount; ++i) {
        fields.push_back(ReadField(r));
        // Names are compared without case because the dataset looks its fields up that way, and a
        // second match could not be reached by name.
        for (std::uint16_t k = 0; k < i; ++k)
            if (fields[k].Def.Name.compare(fields[i].Def.Name, Qt::CaseInsensitive) == 0)
                FailDataSet(
                    QStringLiteral("Binary data packet field '%1' appears twice").arg(fields[i].Def.Name));
    }
    const std::uint16_t dsProps = r.Le<std::uint16_t>();
    for (std::uint16_t i = 0; i < dsProps; ++i) {
        const TProp prop = ReadProp(r);
        if (prop.Name == u"CHANGE_LOG") {
            // The count is tested for 0 before it divides. An empty array is an error here, and
            // the writer leaves the property out when there are no changes.
            if (!(prop.Type & kArray) || prop.Count == 0 || prop.Data.size() % prop.Count != 0)
                FailDataSet(QStringLiteral("Binary data packet CHANGE_LOG cannot be read"));
            const qsizetype size = prop.Data.size() / prop.Count;
            if (size != 4) FailDataSet(QStringLiteral("Binary data packet CHANGE_LOG cannot be read"));
            for (std::uint32_t k = 0; k < prop.Count; ++k)
                p.ChangeLog.push_back(qFromLittleEndian<std::uint32_t>(prop.Data.constData() + k * 4));
        } else if (prop.Name == u"DATASET_DELTA") {
            p.IsDelta = PropU32(prop) != 0;
        }
    }
    // Each record takes at least its status and flag bytes.
    const size_t flagBytes = (fieldCount + 3u) / 4u;
    // Must come before the resize below, so that a false record count cannot claim a huge block of
    // memory. With 5 fields a record takes at least 1 + 2 = 3 bytes, so 1000 records need 3000.
    if (static_cast<std::uint64_t>(recordCount) * (1 + flagBytes) > r.Left())
        FailDataSet(QStringLiteral("Truncated binary data packet: %1 records announced, %2 bytes left")
                        .arg(recordCount)
                        .arg(r.Left()));
    p.Records.resize(static_cast<size_t>(recordCount));
    for (TPacketRecord& rec : p.Records) {
        // Only the low four bits hold the status, and the upper ones are ignored. The value must
        // then be one of the five known states, because ToStore decides by it how to build the
        // row.
        rec.State = r.U8() & 0x0F;
        if (rec.State != psPlain && rec.State != psOriginal && rec.State != psDeleted &&
            rec.State != psInserted && rec.State != psModified)
            FailDataSet(
                QStringLiteral("Binary data packet record with the unknown status %1").arg(rec.State));
        // Points into the packet and stays valid while the values behind it are read.
        const auto* flags = reinterpret_cast<const std::uint8_t*>(r.Take(flagBytes));
        rec.Values.resize(fieldCount);
        for (size_t f = 0; f < fieldCount; ++f) {
            // Undoes the shift of the writer: for field 5, byte 1 is shifted right by 2 bits and
            // the lowest two are kept.
            const std::uint8_t flag = (flags[f / 4] >> ((f % 4) * 2)) & 3;
            if (flag == kFlagNull) continue;
            if (flag == kFlagNotChanged) {
                rec.Values[f] = TNotChanged{};
                continue;
            }
            if (flag != kFlagValue)
                FailDataSet(QStringLiteral("Binary data packet record with a bad field flag"));
            rec.Values[f] = ReadValue(r, fields[f]);
        }
    }
    // The records must end exactly where the packet does. Left-over bytes mean that the count or a
    // value length was wrong, so the values read so far cannot be relied on.
    if (r.Left() != 0)
        FailDataSet(QStringLiteral("Binary data packet with %1 bytes behind its last record").arg(r.Left()));
    p.Defs.reserve(fields.size());
    // The definitions are moved out only after the last record, because ReadValue needs their
    // kinds and uses their names in its error messages.
    for (TBinField& f : fields) p.Defs.push_back(std::move(f.Def));
    return p;
}
