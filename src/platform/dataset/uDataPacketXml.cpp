// The XML form of the data packet, UTF-8:
//   <DATAPACKET Version="2.0"><METADATA><FIELDS><FIELD attrname=".." fieldtype=".."/>...</FIELDS>
//   <PARAMS .../></METADATA><ROWDATA><ROW RowState=".." field=".."/>...</ROWDATA></DATAPACKET>
// A null field has no attribute. Value texts: integers in decimal, floats in
// the shortest form that reads back exactly, booleans TRUE/FALSE, date-times
// yyyymmddThh:nn:sszzz, blobs and memos in base64 (memos as UTF-8 bytes).
//
// Where the public description of the form is silent we chose:
// - PARAMS CHANGE_LOG lists the changes of a full packet in their order as
//   triples "record old-record state" (1-based ROW numbers, 0 for none);
// - PARAMS DATASET_DELTA="1" marks a change set;
// - in a modified row (RowState 8) a missing attribute is a field that did not
//   change; the fields set to null are listed by 1-based number in the
//   attribute RowNulls ("2 5").

#include <libxml/parser.h>

#include <QBuffer>
#include <QXmlStreamWriter>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>

#include "uDataStore.h"

namespace kv_xmlpacket {

const QString kRowState = QStringLiteral("RowState");
const QString kRowNulls = QStringLiteral("RowNulls");

QString FieldTypeName(TFieldType t) {
    switch (t) {
        case ftString:
            return QStringLiteral("string");
        case ftSmallint:
            return QStringLiteral("i2");
        case ftInteger:
            return QStringLiteral("i4");
        case ftLargeint:
            return QStringLiteral("i8");
        case ftFloat:
            return QStringLiteral("r8");
        case ftDateTime:
            return QStringLiteral("dateTime");
        case ftBoolean:
            return QStringLiteral("boolean");
        default:
            return QStringLiteral("bin.hex");
    }
}

// How a FIELD's values are written as text, beyond its kind.
enum TTextForm { tfPlain, tfDate, tfTime, tfWideMemo };

struct TReadField {
    TFieldDef Def;
    TTextForm Form = tfPlain;
};

TReadField ParseFieldType(const QString& name, QStringView type, QStringView subtype, int width) {
    TReadField f;
    f.Def.Name = name;
    auto is = [&](const char* s) { return type == QLatin1StringView(s); };
    if (is("string")) {
        f.Def.DataType = ftString;
        f.Def.Size = width;
    } else if (is("string.uni")) {
        // Wide strings count their width in bytes.
        f.Def.DataType = ftString;
        f.Def.Size = width / 2;
    } else if (is("i1") || is("i2") || is("ui1")) {
        f.Def.DataType = ftSmallint;
    } else if (is("i4") || is("ui2")) {
        f.Def.DataType = ftInteger;
    } else if (is("i8") || is("ui4") || is("ui8")) {
        f.Def.DataType = ftLargeint;
    } else if (is("r8") || is("r4") || is("fixed") || is("fixedFMT")) {
        f.Def.DataType = ftFloat;
    } else if (is("dateTime") || is("SQLdateTime")) {
        f.Def.DataType = ftDateTime;
    } else if (is("date")) {
        f.Def.DataType = ftDateTime;
        f.Form = tfDate;
    } else if (is("time")) {
        f.Def.DataType = ftDateTime;
        f.Form = tfTime;
    } else if (is("boolean")) {
        f.Def.DataType = ftBoolean;
    } else if (is("bin.hex")) {
        if (subtype == u"Text" || subtype == u"Memo" || subtype == u"FmtMemo") {
            f.Def.DataType = ftMemo;
        } else if (subtype == u"WideText") {
            f.Def.DataType = ftMemo;
            f.Form = tfWideMemo;
        } else {
            f.Def.DataType = ftBlob;
        }
    } else {
        FailDataSet(QStringLiteral("Data packet field '%1' has the unsupported type '%2'")
                        .arg(name, type.toString()));
    }
    return f;
}

void AppendDigits(char*& p, int value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    p += count;
}

QString DateTimeText(double value) {
    const TDateTimeParts t = DecodeDateTime(value);
    char buf[24];
    char* p = buf;
    AppendDigits(p, t.Year, 4);
    AppendDigits(p, t.Month, 2);
    AppendDigits(p, t.Day, 2);
    *p++ = 'T';
    AppendDigits(p, t.Hour, 2);
    *p++ = ':';
    AppendDigits(p, t.Minute, 2);
    *p++ = ':';
    AppendDigits(p, t.Second, 2);
    AppendDigits(p, t.MSec, 3);
    return QString::fromLatin1(buf, static_cast<qsizetype>(p - buf));
}

bool Digits(QStringView s, qsizetype at, int count, int& value) {
    if (at + count > s.size()) return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = s[at + i].unicode();
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + (c - u'0');
    }
    return true;
}

// hh:nn:ss followed by optional milliseconds (zzz), at `at`.
bool ParseTimePart(QStringView s, qsizetype at, int& h, int& n, int& sec, int& ms) {
    ms = 0;
    if (!Digits(s, at, 2, h) || at + 2 >= s.size() || s[at + 2] != u':' || !Digits(s, at + 3, 2, n) ||
        at + 5 >= s.size() || s[at + 5] != u':' || !Digits(s, at + 6, 2, sec))
        return false;
    qsizetype rest = at + 8;
    if (rest < s.size() && s[rest] == u'.') ++rest;
    const qsizetype left = s.size() - rest;
    if (left == 0) return true;
    if (left > 3 || !Digits(s, rest, static_cast<int>(left), ms)) return false;
    for (qsizetype k = left; k < 3; ++k) ms *= 10;
    return true;
}

bool ParseDateTimeText(QStringView s, TTextForm form, double& value) {
    int y = 1899, m = 12, d = 30, h = 0, n = 0, sec = 0, ms = 0;
    if (form == tfTime) {
        if (!ParseTimePart(s, 0, h, n, sec, ms)) return false;
    } else {
        if (s.size() >= 10 && s[4] == u'-') {  // also read yyyy-mm-dd forms
            TDateTime v;
            if (!TextToDateTime(s, v)) return false;
            value = v;
            return true;
        }
        if (!Digits(s, 0, 4, y) || !Digits(s, 4, 2, m) || !Digits(s, 6, 2, d)) return false;
        if (s.size() > 8) {
            if (s[8] != u'T' || !ParseTimePart(s, 9, h, n, sec, ms)) return false;
        }
    }
    try {
        value = EncodeDateTime(y, m, d, h, n, sec, ms);
    } catch (const EDataSetError&) {
        return false;
    }
    return true;
}

// XML 1.0 cannot carry most control characters, not even escaped: they are
// dropped from text written as attributes.
QString XmlSafe(const QString& s) {
    bool clean = true;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || u == 0xFFFE || u == 0xFFFF) {
            clean = false;
            break;
        }
    }
    if (clean) return s;
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || u == 0xFFFE || u == 0xFFFF) continue;
        out += c;
    }
    return out;
}

QString ValueText(const TFieldDef& def, const TValue& v) {
    char buf[40];
    switch (def.DataType) {
        case ftString:
            return XmlSafe(std::get<QString>(v));
        case ftMemo:
            return QString::fromLatin1(std::get<QString>(v).toUtf8().toBase64());
        case ftBlob:
            return QString::fromLatin1(std::get<QByteArray>(v).toBase64());
        case ftFloat: {
            const auto r = std::to_chars(buf, buf + sizeof buf, std::get<double>(v));
            return QString::fromLatin1(buf, static_cast<qsizetype>(r.ptr - buf));
        }
        case ftDateTime:
            return DateTimeText(std::get<double>(v));
        case ftBoolean:
            return std::get<std::int64_t>(v) ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        default: {
            const auto r = std::to_chars(buf, buf + sizeof buf, std::get<std::int64_t>(v));
            return QString::fromLatin1(buf, static_cast<qsizetype>(r.ptr - buf));
        }
    }
}

TValue ParseValue(const TReadField& f, QStringView text) {
    const TFieldDef& def = f.Def;
    bool ok = true;
    TValue v;
    switch (def.DataType) {
        case ftString:
            v = text.toString();
            break;
        case ftMemo: {
            auto r = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            ok = static_cast<bool>(r);
            if (ok)
                v = f.Form == tfWideMemo
                        ? QString::fromUtf16(reinterpret_cast<const char16_t*>(r.decoded.constData()),
                                             r.decoded.size() / 2)
                        : QString::fromUtf8(r.decoded);
            break;
        }
        case ftBlob: {
            auto r = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            ok = static_cast<bool>(r);
            if (ok) v = std::move(r.decoded);
            break;
        }
        case ftFloat:
            v = text.toDouble(&ok);
            break;
        case ftDateTime: {
            double d = 0;
            ok = ParseDateTimeText(text, f.Form, d);
            v = d;
            break;
        }
        case ftBoolean:
            if (text.compare(u"TRUE", Qt::CaseInsensitive) == 0 || text == u"1")
                v = std::int64_t{1};
            else if (text.compare(u"FALSE", Qt::CaseInsensitive) == 0 || text == u"0")
                v = std::int64_t{0};
            else
                ok = false;
            break;
        default:
            v = static_cast<std::int64_t>(text.toLongLong(&ok));
            break;
    }
    if (!ok)
        FailDataSet(QStringLiteral("Data packet value '%1' of field '%2' cannot be read")
                        .arg(text.toString(), def.Name));
    return v;
}

// The reader walks the packet with libxml2's SAX2 interface. It loads no DTD
// and no external entity, never touches the network and keeps libxml2's
// limits on the size of a single name, text or attribute value. Besides the
// five predefined entities and character references no entity is known: a
// reference to any other is refused.
struct TXmlReadState {
    TPacket Packet;
    std::vector<TReadField> Fields;
    std::vector<QByteArray> FieldNames;  // UTF-8, for comparing attribute names
    bool SawPacket = false, SawFields = false, InFields = false, InRows = false;
    std::exception_ptr Failure;  // thrown by a callback, rethrown after the parse
    bool XmlFailed = false;
    QString XmlError;
    xmlParserCtxtPtr Ctxt = nullptr;
};

// One attribute of SAX2's array: local name, prefix, namespace, value, value end.
struct TXmlAttr {
    const xmlChar* const* A;
    const char* Name() const { return reinterpret_cast<const char*>(A[0]); }
    bool Prefixed() const { return A[1] != nullptr; }
    const char* Begin() const { return reinterpret_cast<const char*>(A[3]); }
    qsizetype Size() const { return static_cast<qsizetype>(A[4] - A[3]); }
    QString Text() const;
};

// Without entity replacement libxml2 hands over an '&' in an attribute value
// as the character reference "&#38;"; nothing else in a value can start with
// '&', as no other entity is declared.
QString TXmlAttr::Text() const {
    const char* b = Begin();
    const qsizetype n = Size();
    if (!std::memchr(b, '&', static_cast<size_t>(n))) return QString::fromUtf8(b, n);
    QByteArray raw(b, n);
    raw.replace("&#38;", "&");
    return QString::fromUtf8(raw);
}

// Short values of the non-text kinds (numbers, date-times, base64 of small
// blobs) are mostly ASCII; they are read from a stack copy instead of a
// QString of their own.
TValue ParseAttrValue(const TReadField& f, const TXmlAttr& a) {
    if (f.Def.DataType == ftString) return TValue{a.Text()};
    const qsizetype n = a.Size();
    char16_t buf[64];
    if (n <= static_cast<qsizetype>(std::size(buf))) {
        const auto* p = reinterpret_cast<const unsigned char*>(a.Begin());
        bool ascii = true;
        for (qsizetype i = 0; i < n; ++i) {
            if (p[i] >= 0x80 || p[i] == '&') {
                ascii = false;
                break;
            }
            buf[i] = p[i];
        }
        if (ascii) return ParseValue(f, QStringView(buf, n));
    }
    return ParseValue(f, a.Text());
}

// The value of the unprefixed attribute `name`, null when it is missing.
QString XmlAttrValue(const xmlChar** attrs, int count, const char* name) {
    for (int i = 0; i < count; ++i) {
        const TXmlAttr a{attrs + 5 * i};
        if (!a.Prefixed() && std::strcmp(a.Name(), name) == 0) return a.Text();
    }
    return QString();
}

void XmlReadRow(TXmlReadState& s, const xmlChar** attrs, int count) {
    const std::vector<TReadField>& fields = s.Fields;
    TPacketRecord rec;
    rec.Values.assign(fields.size(), TValue{});
    std::vector<int> nulls;
    size_t hint = 0;
    for (int i = 0; i < count; ++i) {
        const TXmlAttr a{attrs + 5 * i};
        const char* an = a.Name();
        size_t f = fields.size();
        if (hint < fields.size() && s.FieldNames[hint] == an) {
            f = hint;
        } else {
            for (size_t k = 0; k < fields.size(); ++k)
                if (s.FieldNames[k] == an) {
                    f = k;
                    break;
                }
        }
        if (f < fields.size()) {
            rec.Values[f] = ParseAttrValue(fields[f], a);
            hint = f + 1;
        } else if (std::strcmp(an, "RowState") == 0) {
            const QString text = a.Text();
            bool ok = false;
            const int state = text.toInt(&ok) & 0x0F;
            if (!ok || (state != psPlain && state != psOriginal && state != psDeleted &&
                        state != psInserted && state != psModified))
                FailDataSet(QStringLiteral("Data packet row has the unknown RowState '%1'").arg(text));
            rec.State = static_cast<std::uint8_t>(state);
        } else if (std::strcmp(an, "RowNulls") == 0) {
            const QString text = a.Text();
            for (QStringView part : QStringView(text).split(u' ', Qt::SkipEmptyParts)) {
                bool ok = false;
                const int n = part.toInt(&ok);
                if (!ok || n < 1 || n > static_cast<int>(fields.size()))
                    FailDataSet(QStringLiteral("Data packet row has a bad RowNulls '%1'").arg(text));
                nulls.push_back(n - 1);
            }
        }
    }
    if (rec.State == psModified) {
        std::vector<bool> isNull(fields.size(), false);
        for (int n : nulls) isNull[static_cast<size_t>(n)] = true;
        for (size_t f = 0; f < fields.size(); ++f)
            if (rec.Values[f].index() == 0 && !isNull[f]) rec.Values[f] = TNotChanged{};
    }
    s.Packet.Records.push_back(std::move(rec));
}

void XmlReadField(TXmlReadState& s, const xmlChar** attrs, int count) {
    const QString attrName = XmlAttrValue(attrs, count, "attrname");
    if (attrName.isEmpty()) FailDataSet(QStringLiteral("Data packet field without attrname"));
    // A field whose name is no XML name ("0") carries it in fieldname; the
    // rows use attrname.
    QString fieldName = XmlAttrValue(attrs, count, "fieldname");
    if (fieldName.isEmpty()) fieldName = attrName;
    for (const TReadField& f : s.Fields)
        if (f.Def.Name.compare(fieldName, Qt::CaseInsensitive) == 0)
            FailDataSet(QStringLiteral("Data packet field '%1' appears twice").arg(fieldName));
    TReadField f =
        ParseFieldType(fieldName, XmlAttrValue(attrs, count, "fieldtype"),
                       XmlAttrValue(attrs, count, "SUBTYPE"), XmlAttrValue(attrs, count, "WIDTH").toInt());
    f.Def.Required = XmlAttrValue(attrs, count, "required").compare(u"true", Qt::CaseInsensitive) == 0;
    s.FieldNames.push_back(attrName.toUtf8());
    s.Fields.push_back(std::move(f));
}

void XmlReadParams(TXmlReadState& s, const xmlChar** attrs, int count) {
    const QString log = XmlAttrValue(attrs, count, "CHANGE_LOG");
    for (QStringView part : QStringView(log).split(u' ', Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint n = part.toUInt(&ok);
        if (!ok) FailDataSet(QStringLiteral("Data packet CHANGE_LOG cannot be read"));
        s.Packet.ChangeLog.push_back(n);
    }
    s.Packet.IsDelta = XmlAttrValue(attrs, count, "DATASET_DELTA") == u"1";
}

void XmlReadStart(TXmlReadState& s, const char* name, const xmlChar** attrs, int count) {
    auto is = [name](const char* tag) { return std::strcmp(name, tag) == 0; };
    if (!s.SawPacket) {
        if (!is("DATAPACKET"))
            FailDataSet(QStringLiteral("XML data packet expected, found <%1>").arg(QString::fromUtf8(name)));
        s.SawPacket = true;
    } else if (s.InRows && is("ROW")) {
        XmlReadRow(s, attrs, count);
    } else if (is("FIELDS")) {
        s.InFields = true;
        s.SawFields = true;
    } else if (s.InFields && is("FIELD")) {
        XmlReadField(s, attrs, count);
    } else if (is("FIELD")) {
        // nested FIELDS of embedded tables are not supported
        FailDataSet(QStringLiteral("Data packet FIELD outside FIELDS"));
    } else if (is("PARAMS") && !s.InRows) {
        XmlReadParams(s, attrs, count);
    } else if (is("ROWDATA")) {
        if (!s.SawFields) FailDataSet(QStringLiteral("Data packet ROWDATA before its FIELDS"));
        s.InRows = true;
    }
}

// SAX2 callbacks. Exceptions must not unwind through libxml2: they are kept
// and the parser is stopped.
void XmlSaxStart(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**,
                 int count, int, const xmlChar** attrs) {
    auto& s = *static_cast<TXmlReadState*>(ctx);
    if (s.Failure || s.XmlFailed) {
        xmlStopParser(s.Ctxt);
        return;
    }
    try {
        XmlReadStart(s, reinterpret_cast<const char*>(localname), attrs, count);
    } catch (...) {
        s.Failure = std::current_exception();
        xmlStopParser(s.Ctxt);
    }
}

void XmlSaxEnd(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*) {
    auto& s = *static_cast<TXmlReadState*>(ctx);
    const char* name = reinterpret_cast<const char*>(localname);
    if (std::strcmp(name, "FIELDS") == 0) s.InFields = false;
    if (std::strcmp(name, "ROWDATA") == 0) s.InRows = false;
}

// Fatal errors end the parse. Of the others only a reference to an unknown
// entity (possible when the DOCTYPE names an external subset) and an XML
// version other than 1.0 refuse the packet; namespace complaints do not, as
// data packets are read without namespaces.
#if LIBXML_VERSION >= 21200
void XmlSaxError(void* ctx, const xmlError* e) {
#else
void XmlSaxError(void* ctx, xmlError* e) {
#endif
    auto& s = *static_cast<TXmlReadState*>(ctx);
    if (s.XmlFailed || !e) return;
    if (e->level != XML_ERR_FATAL && e->code != XML_WAR_UNDECLARED_ENTITY &&
        e->code != XML_WAR_UNKNOWN_VERSION)
        return;
    s.XmlFailed = true;
    s.XmlError = QStringLiteral("Malformed XML data packet (line %1, column %2): %3")
                     .arg(e->line)
                     .arg(e->int2)
                     .arg(QString::fromUtf8(e->message ? e->message : "").simplified());
}

struct TXmlCtxtFree {
    void operator()(xmlParserCtxtPtr c) const { xmlFreeParserCtxt(c); }
};

}  // namespace kv_xmlpacket

using namespace kv_xmlpacket;

namespace {

bool IsXmlName(const QString& name) {
    if (name.isEmpty()) return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const bool start = c.isLetter() || c == u'_' || c == u':';
        if (i == 0 ? !start : !(start || c.isDigit() || c == u'-' || c == u'.')) return false;
    }
    return true;
}

// The row attribute of every field: its name, or for a name that is no XML
// name an attribute of its own that no other field's name takes.
std::vector<QString> RowAttrNames(const std::vector<TFieldDef>& defs) {
    std::vector<QString> names;
    names.reserve(defs.size());
    auto taken = [&](const QString& n) {
        for (const TFieldDef& d : defs)
            if (d.Name.compare(n, Qt::CaseInsensitive) == 0) return true;
        for (const QString& m : names)
            if (m.compare(n, Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    for (const TFieldDef& d : defs) {
        if (IsXmlName(d.Name)) {
            names.push_back(d.Name);
            continue;
        }
        QString base = QStringLiteral("_");
        for (const QChar c : d.Name) base += c.isLetterOrNumber() || c == u'_' ? c : QChar(u'_');
        QString n = base;
        for (int k = 2; taken(n); ++k) n = base + u'_' + QString::number(k);
        names.push_back(n);
    }
    return names;
}

}  // namespace

QByteArray TDataPacketIo::WriteXml(const TPacket& p) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(256 + p.Records.size() * p.Defs.size() * 16));
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter w(&buffer);
    w.writeStartDocument(QStringLiteral("1.0"), true);
    w.writeStartElement(QStringLiteral("DATAPACKET"));
    w.writeAttribute(QStringLiteral("Version"), QStringLiteral("2.0"));
    w.writeStartElement(QStringLiteral("METADATA"));
    w.writeStartElement(QStringLiteral("FIELDS"));
    const std::vector<QString> attrNames = RowAttrNames(p.Defs);
    for (size_t i = 0; i < p.Defs.size(); ++i) {
        const TFieldDef& def = p.Defs[i];
        w.writeEmptyElement(QStringLiteral("FIELD"));
        w.writeAttribute(QStringLiteral("attrname"), attrNames[i]);
        if (attrNames[i] != def.Name) w.writeAttribute(QStringLiteral("fieldname"), def.Name);
        w.writeAttribute(QStringLiteral("fieldtype"), FieldTypeName(def.DataType));
        if (def.Required) w.writeAttribute(QStringLiteral("required"), QStringLiteral("true"));
        if (def.DataType == ftString && def.Size > 0)
            w.writeAttribute(QStringLiteral("WIDTH"), QString::number(def.Size));
        if (def.DataType == ftBlob) w.writeAttribute(QStringLiteral("SUBTYPE"), QStringLiteral("Binary"));
        if (def.DataType == ftMemo) w.writeAttribute(QStringLiteral("SUBTYPE"), QStringLiteral("Text"));
    }
    w.writeEndElement();  // FIELDS
    w.writeEmptyElement(QStringLiteral("PARAMS"));
    if (!p.ChangeLog.empty()) {
        QString log;
        log.reserve(static_cast<qsizetype>(p.ChangeLog.size() * 6));
        for (size_t i = 0; i < p.ChangeLog.size(); ++i) {
            if (i) log += u' ';
            log += QString::number(p.ChangeLog[i]);
        }
        w.writeAttribute(QStringLiteral("CHANGE_LOG"), log);
    }
    if (p.IsDelta) w.writeAttribute(QStringLiteral("DATASET_DELTA"), QStringLiteral("1"));
    w.writeEndElement();  // METADATA
    w.writeStartElement(QStringLiteral("ROWDATA"));
    const QString rowTag = QStringLiteral("ROW");
    for (const TPacketRecord& rec : p.Records) {
        const TValues& values = rec.Get();
        w.writeEmptyElement(rowTag);
        if (rec.State != psPlain) w.writeAttribute(kRowState, QString::number(rec.State));
        if (rec.State == psModified) {
            QString nulls;
            for (size_t i = 0; i < values.size(); ++i)
                if (values[i].index() == 0) {
                    if (!nulls.isEmpty()) nulls += u' ';
                    nulls += QString::number(i + 1);
                }
            if (!nulls.isEmpty()) w.writeAttribute(kRowNulls, nulls);
        }
        for (size_t i = 0; i < values.size(); ++i)
            if (!values[i].IsNull()) w.writeAttribute(attrNames[i], ValueText(p.Defs[i], values[i]));
    }
    w.writeEndElement();  // ROWDATA
    w.writeEndElement();  // DATAPACKET
    w.writeEndDocument();
    // The packet ends with its closing tag, so that any cut makes it unreadable.
    while (!out.isEmpty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.chop(1);
    return out;
}

TPacket TDataPacketIo::ReadXml(const QByteArray& bytes) {
    static const bool initialized = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialized;

    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = XmlSaxStart;
    sax.endElementNs = XmlSaxEnd;
    sax.serror = XmlSaxError;
    TXmlReadState s;
    const std::unique_ptr<xmlParserCtxt, TXmlCtxtFree> ctxt(
        xmlCreatePushParserCtxt(&sax, &s, nullptr, 0, nullptr));
    if (!ctxt) FailDataSet(QStringLiteral("XML data packet: out of memory"));
    s.Ctxt = ctxt.get();
    (void)xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET);

    constexpr qsizetype kChunk = qsizetype{1} << 24;
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    do {
        const qsizetype n = std::min(left, kChunk);
        left -= n;
        xmlParseChunk(ctxt.get(), data, static_cast<int>(n), left == 0);
        data += n;
    } while (left > 0 && !s.Failure && !s.XmlFailed && ctxt->wellFormed);

    if (s.Failure) std::rethrow_exception(s.Failure);
    if (s.XmlFailed) FailDataSet(s.XmlError);
    if (!ctxt->wellFormed) FailDataSet(QStringLiteral("Malformed XML data packet"));
    if (!s.SawPacket || !s.SawFields)
        FailDataSet(QStringLiteral("XML data packet without DATAPACKET and FIELDS"));
    if (s.Fields.empty()) FailDataSet(QStringLiteral("XML data packet without fields"));
    TPacket p = std::move(s.Packet);
    p.Defs.reserve(s.Fields.size());
    for (TReadField& f : s.Fields) p.Defs.push_back(std::move(f.Def));
    return p;
}
