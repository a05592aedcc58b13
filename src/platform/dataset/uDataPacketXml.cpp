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

#include <QBuffer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <charconv>
#include <cmath>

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

}  // namespace kv_xmlpacket

using namespace kv_xmlpacket;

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
    for (const TFieldDef& def : p.Defs) {
        w.writeEmptyElement(QStringLiteral("FIELD"));
        w.writeAttribute(QStringLiteral("attrname"), def.Name);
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
            if (!values[i].IsNull()) w.writeAttribute(p.Defs[i].Name, ValueText(p.Defs[i], values[i]));
    }
    w.writeEndElement();  // ROWDATA
    w.writeEndElement();  // DATAPACKET
    w.writeEndDocument();
    // The packet ends with its closing tag, so that any cut makes it unreadable.
    while (!out.isEmpty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.chop(1);
    return out;
}

TPacket TDataPacketIo::ReadXml(const QByteArray& bytes) {
    TPacket p;
    std::vector<TReadField> fields;
    QXmlStreamReader r(bytes);
    r.setNamespaceProcessing(false);  // data packets use no namespaces
    bool sawPacket = false, sawFields = false, inFields = false, inRows = false;
    while (!r.atEnd()) {
        const auto token = r.readNext();
        if (token == QXmlStreamReader::EndElement) {
            if (r.name() == u"FIELDS") inFields = false;
            if (r.name() == u"ROWDATA") inRows = false;
            continue;
        }
        if (token != QXmlStreamReader::StartElement) continue;
        const QStringView name = r.name();
        const QXmlStreamAttributes attrs = r.attributes();
        if (!sawPacket) {
            if (name != u"DATAPACKET")
                FailDataSet(QStringLiteral("XML data packet expected, found <%1>").arg(name.toString()));
            sawPacket = true;
        } else if (inRows && name == u"ROW") {
            TPacketRecord rec;
            rec.Values.assign(fields.size(), TValue{});
            std::vector<int> nulls;
            size_t hint = 0;
            for (const QXmlStreamAttribute& a : attrs) {
                const QStringView an = a.name();
                size_t f = fields.size();
                if (hint < fields.size() && fields[hint].Def.Name == an) {
                    f = hint;
                } else {
                    for (size_t k = 0; k < fields.size(); ++k)
                        if (fields[k].Def.Name == an) {
                            f = k;
                            break;
                        }
                }
                if (f < fields.size()) {
                    rec.Values[f] = ParseValue(fields[f], a.value());
                    hint = f + 1;
                } else if (an == kRowState) {
                    bool ok = false;
                    const int state = a.value().toInt(&ok) & 0x0F;
                    if (!ok || (state != psPlain && state != psOriginal && state != psDeleted &&
                                state != psInserted && state != psModified))
                        FailDataSet(QStringLiteral("Data packet row has the unknown RowState '%1'")
                                        .arg(a.value().toString()));
                    rec.State = static_cast<std::uint8_t>(state);
                } else if (an == kRowNulls) {
                    for (QStringView part : a.value().split(u' ', Qt::SkipEmptyParts)) {
                        bool ok = false;
                        const int n = part.toInt(&ok);
                        if (!ok || n < 1 || n > static_cast<int>(fields.size()))
                            FailDataSet(QStringLiteral("Data packet row has a bad RowNulls '%1'")
                                            .arg(a.value().toString()));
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
            p.Records.push_back(std::move(rec));
        } else if (name == u"FIELDS") {
            inFields = true;
            sawFields = true;
        } else if (inFields && name == u"FIELD") {
            const QString fieldName = attrs.value(QLatin1StringView("attrname")).toString();
            if (fieldName.isEmpty()) FailDataSet(QStringLiteral("Data packet field without attrname"));
            for (const TReadField& f : fields)
                if (f.Def.Name.compare(fieldName, Qt::CaseInsensitive) == 0)
                    FailDataSet(QStringLiteral("Data packet field '%1' appears twice").arg(fieldName));
            TReadField f = ParseFieldType(fieldName, attrs.value(QLatin1StringView("fieldtype")),
                                          attrs.value(QLatin1StringView("SUBTYPE")),
                                          attrs.value(QLatin1StringView("WIDTH")).toInt());
            const QStringView req = attrs.value(QLatin1StringView("required"));
            f.Def.Required = req.compare(u"true", Qt::CaseInsensitive) == 0;
            fields.push_back(std::move(f));
        } else if (name == u"FIELD") {
            // nested FIELDS of embedded tables are not supported
            FailDataSet(QStringLiteral("Data packet FIELD outside FIELDS"));
        } else if (name == u"PARAMS" && !inRows) {
            const QStringView log = attrs.value(QLatin1StringView("CHANGE_LOG"));
            for (QStringView part : log.split(u' ', Qt::SkipEmptyParts)) {
                bool ok = false;
                const uint n = part.toUInt(&ok);
                if (!ok) FailDataSet(QStringLiteral("Data packet CHANGE_LOG cannot be read"));
                p.ChangeLog.push_back(n);
            }
            p.IsDelta = attrs.value(QLatin1StringView("DATASET_DELTA")) == u"1";
        } else if (name == u"ROWDATA") {
            if (!sawFields) FailDataSet(QStringLiteral("Data packet ROWDATA before its FIELDS"));
            inRows = true;
        }
    }
    if (r.hasError())
        FailDataSet(QStringLiteral("Malformed XML data packet (line %1, column %2): %3")
                        .arg(r.lineNumber())
                        .arg(r.columnNumber())
                        .arg(r.errorString()));
    if (!sawPacket || !sawFields)
        FailDataSet(QStringLiteral("XML data packet without DATAPACKET and FIELDS"));
    if (fields.empty()) FailDataSet(QStringLiteral("XML data packet without fields"));
    p.Defs.reserve(fields.size());
    for (TReadField& f : fields) p.Defs.push_back(std::move(f.Def));
    return p;
}
