/*
 * Holds tables of typed rows in memory and gives access to them through a cursor, with filtering,
 * sorting, editing and a change log. The rows live in a store that several datasets can share,
 * while each dataset keeps its own view of row pointers, its position and its edit buffer. Field
 * reads go through ReadValue and field writes through WriteValue into the buffer, and Post carries
 * the buffer into the store. A change to the stored rows raises the store's version, and a view
 * whose version differs is rebuilt when it is next used. The per-row status, original values and
 * sequence numbers feed the delta, the merge and the undo of changes.
 */
#include "uClientDataSet.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <limits>

#include "uDataStore.h"
#include "uMemoryStream.h"

// The message is kept as UTF-8, because std::runtime_error holds a plain byte string.
EDataSetError::EDataSetError(const QString& message) : std::runtime_error(message.toStdString()) {}

namespace kv_cds {

// ReadValue returns a reference, so the case of no current row needs a null that outlives the
// call.
const TValue kNullValue;

bool IsIntegerKind(TFieldType t) {
    return t == ftSmallint || t == ftInteger || t == ftLargeint || t == ftBoolean;
}

// The whole text must be a number, apart from blanks around it: " 12 " gives 12, while "12abc", an
// empty text or a number beyond 64 bits raises.
std::int64_t ParseInteger(const TFieldDef& def, const QString& text) {
    bool ok = false;
    const std::int64_t v = text.trimmed().toLongLong(&ok);
    if (!ok)
        FailDataSet(QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(text, def.Name));
    return v;
}

// Text is read in the C locale whatever the user's settings, so "1.5" is accepted and "1,5"
// raises.
double ParseFloat(const TFieldDef& def, const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok)
        FailDataSet(
            QStringLiteral("'%1' is not a valid floating point value for field '%2'").arg(text, def.Name));
    return v;
}

TDateTime ParseDateTime(const TFieldDef& def, const QString& text) {
    TDateTime v = 0;
    if (!TextToDateTime(text, v))
        FailDataSet(QStringLiteral("'%1' is not a valid date and time for field '%2'").arg(text, def.Name));
    return v;
}

// Takes the words in any case as well as "1" and "0", which covers the "True" and "False" that
// AsString writes. Anything else raises, and so does an empty text.
bool ParseBoolean(const TFieldDef& def, const QString& text) {
    const QString t = text.trimmed();
    if (t.compare(u"true", Qt::CaseInsensitive) == 0 || t == u"1") return true;
    if (t.compare(u"false", Qt::CaseInsensitive) == 0 || t == u"0") return false;
    FailDataSet(QStringLiteral("'%1' is not a valid boolean value for field '%2'").arg(text, def.Name));
}

// Last step before an integer reaches the buffer. For example, 40000 raises for a smallint field,
// 5 becomes 1 in a boolean field, and a large integer passes unchanged.
std::int64_t CheckRange(const TFieldDef& def, std::int64_t v) {
    if (def.DataType == ftSmallint && (v < -32768 || v > 32767))
        FailDataSet(
            QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is -32768 to 32767")
                .arg(v)
                .arg(def.Name));
    if (def.DataType == ftInteger &&
        (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()))
        FailDataSet(QStringLiteral("%1 is not a valid value for field '%2'").arg(v).arg(def.Name));
    if (def.DataType == ftBoolean) return v != 0 ? 1 : 0;
    return v;
}

// Being noreturn matters to the callers: their blob cases have no break and would otherwise run on
// into the default branch, which reads the cell as an integer.
[[noreturn]] void FailKind(const TFieldDef& def, const char* as) {
    FailDataSet(QStringLiteral("Field '%1' cannot be accessed as %2").arg(def.Name, QLatin1String(as)));
}

// Blob bytes to text and back go through UTF-8: blobs read as text hold text.
QString FloatText(double v) {
    // Fifteen significant digits hide the noise of binary fractions: 0.1 + 0.2 is shown as 0.3. A
    // double that needs 17 digits does not survive the way through text exactly.
    return QString::number(v, 'g', 15);
}

// Turns days into whole milliseconds, 86400000 to a day, so 0.5 gives 43200000. Rounding makes two
// times equal when they differ only by floating point noise.
std::int64_t MsOf(double dt) {
    return std::llround(dt * 86400000.0);
}

// Gives a negative, zero or positive result as the sort in BuildView needs it. Both values must
// hold the alternative that belongs to the field type, since std::get throws on any other.
int CompareValues(TFieldType type, const TValue& a, const TValue& b) {
    const bool an = a.IsNull(), bn = b.IsNull();
    // Nulls come before all other values and are equal to each other, which keeps the order
    // consistent for the sort.
    if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
    switch (type) {
        case ftString:
        case ftMemo:
            return std::get<QString>(a).compare(std::get<QString>(b));
        case ftFloat:
        case ftDateTime: {
            const double x = std::get<double>(a), y = std::get<double>(b);
            return x < y ? -1 : (y < x ? 1 : 0);
        }
        case ftBlob: {
            const QByteArray &x = std::get<QByteArray>(a), &y = std::get<QByteArray>(b);
            return x < y ? -1 : (y < x ? 1 : 0);
        }
        default: {
            const std::int64_t x = std::get<std::int64_t>(a), y = std::get<std::int64_t>(b);
            return x < y ? -1 : (y < x ? 1 : 0);
        }
    }
}

// Tests one cell against one search key for Locate. A key that cannot be converted to the field's
// type counts as no match instead of raising, so a search with odd input simply finds nothing.
bool MatchValue(const TFieldDef& def, const TValue& v, const QVariant& key, TLocateOptions opt) {
    // A null key finds null cells, so the next line can reject a null cell for the remaining keys.
    if (key.isNull() || !key.isValid()) return v.IsNull();
    if (v.IsNull()) return false;
    switch (def.DataType) {
        case ftString:
        case ftMemo: {
            const QString& s = std::get<QString>(v);
            const QString k = key.toString();
            const Qt::CaseSensitivity cs = opt.CaseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
            // The two options affect text fields only. With PartialKey the cell must begin with
            // the key: "Ber" finds "Berlin", but "lin" does not.
            return opt.PartialKey ? s.startsWith(k, cs) : s.compare(k, cs) == 0;
        }
        case ftFloat: {
            bool ok = false;
            const double k = key.toDouble(&ok);
            return ok && k == std::get<double>(v);
        }
        case ftDateTime: {
            double k = 0;
            // The key's own type decides how it is read: a date stands for the start of that day,
            // a text is parsed, and the rest is taken as a number of days.
            if (key.metaType().id() == QMetaType::QDateTime)
                k = DateTimeFromQDateTime(key.toDateTime());
            else if (key.metaType().id() == QMetaType::QDate)
                k = DateTimeFromQDateTime(key.toDate().startOfDay());
            else if (key.metaType().id() == QMetaType::QString) {
                if (!TextToDateTime(key.toString(), k)) return false;
            } else {
                bool ok = false;
                k = key.toDouble(&ok);
                if (!ok) return false;
            }
            // Compared in milliseconds, because the same moment reached by different calculations
            // can differ in the last bits of the double.
            return MsOf(k) == MsOf(std::get<double>(v));
        }
        case ftBlob:
            return key.toByteArray() == std::get<QByteArray>(v);
        case ftBoolean:
            return key.toBool() == (std::get<std::int64_t>(v) != 0);
        default: {
            bool ok = false;
            // A text key is trimmed and must be an integer as a whole, so " 7 " finds 7 and "7.5"
            // finds nothing.
            const qlonglong k = key.metaType().id() == QMetaType::QString
                                    ? key.toString().trimmed().toLongLong(&ok)
                                    : key.toLongLong(&ok);
            return ok && k == std::get<std::int64_t>(v);
        }
    }
}

// Sets the probed row for the filter predicate and restores it afterwards.
class TProbeGuard {
public:
    // Remembers the former row instead of assuming none, so probes can nest. The destructor also
    // runs when the predicate throws; without it ReadValue would go on answering from the probed
    // row.
    TProbeGuard(TDataRow*& slot, TDataRow* row) : m_Slot(slot), m_Old(slot) { m_Slot = row; }
    ~TProbeGuard() { m_Slot = m_Old; }

private:
    TDataRow*& m_Slot;
    TDataRow* m_Old;
};

}  // namespace kv_cds

using namespace kv_cds;

// ---------------------------------------------------------------- field defs

void TFieldDefs::Add(const QString& name, TFieldType type, int size, bool required) {
    if (name.isEmpty()) FailDataSet(QStringLiteral("A field needs a name"));
    if (IndexOf(name) >= 0) FailDataSet(QStringLiteral("Duplicate field name '%1'").arg(name));
    // Only string fields keep a size, and a negative one becomes 0: Add with ftInteger and size 10
    // stores 0.
    m_Items.push_back(TFieldDef{name, type, type == ftString ? std::max(size, 0) : 0, required});
}

// Ignores case, so Add refuses "ID" once "Id" is there. Returns -1 for an unknown name.
int TFieldDefs::IndexOf(const QString& name) const {
    for (size_t i = 0; i < m_Items.size(); ++i)
        if (m_Items[i].Name.compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

// ---------------------------------------------------------------- fields

const QString& TField::FieldName() const {
    // A field holds just its dataset and index; name, type and size are looked up in the store on
    // each call, so the dataset must be open.
    return m_DataSet->m_Store->Defs[m_Index].Name;
}
TFieldType TField::DataType() const {
    return m_DataSet->m_Store->Defs[m_Index].DataType;
}
int TField::Size() const {
    return m_DataSet->m_Store->Defs[m_Index].Size;
}

bool TField::IsNull() const {
    return m_DataSet->ReadValue(m_Index).IsNull();
}
// True for a cell of a delta's modified row whose value stayed the same; MakeDeltaStore puts that
// marker there to tell it from a real null.
bool TField::IsNotChanged() const {
    return m_DataSet->ReadValue(m_Index).IsNotChanged();
}

// A null gives an empty string, the same as a stored empty text; IsNull tells the two apart.
QString TField::AsString() const {
    const TValue& v = m_DataSet->ReadValue(m_Index);
    if (v.IsNull()) return {};
    switch (DataType()) {
        case ftString:
        case ftMemo:
            return std::get<QString>(v);
        case ftFloat:
            return FloatText(std::get<double>(v));
        case ftDateTime:
            return DateTimeToText(std::get<double>(v));
        case ftBoolean:
            return std::get<std::int64_t>(v) ? QStringLiteral("True") : QStringLiteral("False");
        case ftBlob:
            return QString::fromUtf8(std::get<QByteArray>(v));
        default:
            return QString::number(std::get<std::int64_t>(v));
    }
}

// Text must parse or the call raises. Floats round to the nearest integer with halves away from
// zero, so 2.5 gives 3, while a date-time is cut to its day number, so 45000.75 gives 45000.
std::int64_t TField::AsLargeInt() const {
    const TValue& v = m_DataSet->ReadValue(m_Index);
    if (v.IsNull()) return 0;
    const TFieldDef& def = m_DataSet->m_Store->Defs[m_Index];
    switch (def.DataType) {
        case ftString:
        case ftMemo:
            return ParseInteger(def, std::get<QString>(v));
        case ftFloat:
            return std::llround(std::get<double>(v));
        case ftDateTime:
            return static_cast<std::int64_t>(std::trunc(std::get<double>(v)));
        case ftBlob:
            FailKind(def, "integer");
        default:
            return std::get<std::int64_t>(v);
    }
}

int TField::AsInteger() const {
    return static_cast<int>(AsLargeInt());
}

// A date-time comes out as its raw day number with the time as the fraction; text that is no
// number raises.
double TField::AsFloat() const {
    const TValue& v = m_DataSet->ReadValue(m_Index);
    if (v.IsNull()) return 0.0;
    const TFieldDef& def = m_DataSet->m_Store->Defs[m_Index];
    switch (def.DataType) {
        case ftString:
        case ftMemo:
            return ParseFloat(def, std::get<QString>(v));
        case ftFloat:
        case ftDateTime:
            return std::get<double>(v);
        case ftBlob:
            FailKind(def, "float");
        default:
            return static_cast<double>(std::get<std::int64_t>(v));
    }
}

// Numbers count as days, so the integer 2 is two whole days after day zero. A null also gives 0,
// which cannot be told from day zero without IsNull.
TDateTime TField::AsDateTime() const {
    const TValue& v = m_DataSet->ReadValue(m_Index);
    if (v.IsNull()) return 0.0;
    const TFieldDef& def = m_DataSet->m_Store->Defs[m_Index];
    switch (def.DataType) {
        case ftString:
        case ftMemo:
            return ParseDateTime(def, std::get<QString>(v));
        case ftFloat:
        case ftDateTime:
            return std::get<double>(v);
        case ftBlob:
        case ftBoolean:
            FailKind(def, "date-time");
        default:
            return static_cast<double>(std::get<std::int64_t>(v));
    }
}

// Numbers are true when they are not zero, and text must be one of the words that ParseBoolean
// knows.
bool TField::AsBoolean() const {
    const TValue& v = m_DataSet->ReadValue(m_Index);
    if (v.IsNull()) return false;
    const TFieldDef& def = m_DataSet->m_Store->Defs[m_Index];
    switch (def.DataType) {
        case ftString:
        case ftMemo:
            return ParseBoolean(def, std::get<QString>(v));
        case ftFloat:
            return std::get<double>(v) != 0.0;
        case ftBlob:
        case ftDateTime:
            FailKind(def, "boolean");
        default:
            return std::get<std::int64_t>(v) != 0;
    }
}

// Fields other than blobs give the UTF-8 bytes of their text form, so the integer 42 yields the
// two bytes of "42".
QByteArray TField::AsBytes() const {
    const TValue& v = m_DataSet->ReadValue(m_Index);
    if (v.IsNull()) return {};
    if (DataType() == ftBlob) return std::get<QByteArray>(v);
    return AsString().toUtf8();
}

// Counts bytes, not characters: a text field holding "é" gives 2, because the text is measured as
// UTF-8.
int TField::BlobSize() const {
    const TValue& v = m_DataSet->ReadValue(m_Index);
    if (v.IsNull()) return 0;
    if (DataType() == ftBlob) return static_cast<int>(std::get<QByteArray>(v).size());
    return static_cast<int>(AsBytes().size());
}

// A null becomes an invalid variant, which SetAsVariant turns back into a null. Small and normal
// integers come out as int, large ones as qlonglong.
QVariant TField::AsVariant() const {
    const TValue& v = m_DataSet->ReadValue(m_Index);
    if (v.IsNull()) return {};
    switch (DataType()) {
        case ftString:
        case ftMemo:
            return std::get<QString>(v);
        case ftFloat:
            return std::get<double>(v);
        case ftDateTime:
            return DateTimeToQDateTime(std::get<double>(v));
        case ftBoolean:
            return std::get<std::int64_t>(v) != 0;
        case ftBlob:
            return std::get<QByteArray>(v);
        case ftLargeint:
            return QVariant::fromValue<qlonglong>(std::get<std::int64_t>(v));
        default:
            return static_cast<int>(std::get<std::int64_t>(v));
    }
}

// Asking for the slot first makes the call raise outside edit and insert mode, before the text is
// even looked at. The other setters begin the same way.
void TField::SetAsString(const QString& value) {
    TValue& slot = m_DataSet->WriteValue(m_Index);
    const TFieldDef& def = m_DataSet->m_Store->Defs[m_Index];
    switch (def.DataType) {
        case ftString:
        case ftMemo:
            // An empty text is stored as text and not as null, unlike the blank input for numbers,
            // dates and booleans below.
            slot = value;
            return;
        case ftBlob:
            slot = value.toUtf8();
            return;
        default:
            break;
    }
    // Blank input for these kinds means no value, so it becomes null; passing it on to the parsers
    // would raise.
    if (value.trimmed().isEmpty()) {
        slot = std::monostate{};
        return;
    }
    // The conversion finishes before the assignment, so text that fails to parse or is out of
    // range leaves the buffer's former value in place.
    switch (def.DataType) {
        case ftFloat:
            slot = ParseFloat(def, value);
            break;
        case ftDateTime:
            slot = ParseDateTime(def, value);
            break;
        case ftBoolean:
            // The explicit 64-bit type selects the alternative that the readers later fetch with
            // std::get.
            slot = std::int64_t{ParseBoolean(def, value) ? 1 : 0};
            break;
        default:
            slot = CheckRange(def, ParseInteger(def, value));
            break;
    }
}

// In a date-time field the number is stored as whole days, matching what AsLargeInt reads back.
void TField::SetAsLargeInt(std::int64_t value) {
    TValue& slot = m_DataSet->WriteValue(m_Index);
    const TFieldDef& def = m_DataSet->m_Store->Defs[m_Index];
    switch (def.DataType) {
        case ftString:
        case ftMemo:
            slot = QString::number(value);
            break;
        case ftFloat:
        case ftDateTime:
            slot = static_cast<double>(value);
            break;
        case ftBlob:
            FailKind(def, "integer");
        default:
            slot = CheckRange(def, value);
            break;
    }
}

void TField::SetAsInteger(int value) {
    SetAsLargeInt(value);
}

// Integer fields get the nearest whole number, so 2.5 is stored as 3, and the range check follows
// the rounding: 32767.4 fits a smallint, 32767.5 raises.
void TField::SetAsFloat(double value) {
    TValue& slot = m_DataSet->WriteValue(m_Index);
    const TFieldDef& def = m_DataSet->m_Store->Defs[m_Index];
    switch (def.DataType) {
        case ftString:
        case ftMemo:
            slot = FloatText(value);
            break;
        case ftFloat:
        case ftDateTime:
            slot = value;
            break;
        case ftBlob:
            FailKind(def, "float");
        default:
            slot = CheckRange(def, std::llround(value));
            break;
    }
}

// Integer fields receive the day number with the time of day cut off, not rounded: 45000.75 is
// stored as 45000.
void TField::SetAsDateTime(TDateTime value) {
    TValue& slot = m_DataSet->WriteValue(m_Index);
    const TFieldDef& def = m_DataSet->m_Store->Defs[m_Index];
    switch (def.DataType) {
        case ftString:
        case ftMemo:
            slot = DateTimeToText(value);
            break;
        case ftFloat:
        case ftDateTime:
            slot = value;
            break;
        case ftBlob:
        case ftBoolean:
            FailKind(def, "date-time");
        default:
            slot = CheckRange(def, static_cast<std::int64_t>(std::trunc(value)));
            break;
    }
}

// Text fields receive the same words that AsString gives for a boolean field, so ParseBoolean can
// read them again.
void TField::SetAsBoolean(bool value) {
    TValue& slot = m_DataSet->WriteValue(m_Index);
    const TFieldDef& def = m_DataSet->m_Store->Defs[m_Index];
    switch (def.DataType) {
        case ftString:
        case ftMemo:
            slot = value ? QStringLiteral("True") : QStringLiteral("False");
            break;
        case ftFloat:
            slot = value ? 1.0 : 0.0;
            break;
        case ftBlob:
        case ftDateTime:
            FailKind(def, "boolean");
        default:
            slot = std::int64_t{value ? 1 : 0};
            break;
    }
}

// Only blob and text fields take bytes; text is decoded as UTF-8, and the other kinds raise.
void TField::SetAsBytes(const QByteArray& value) {
    TValue& slot = m_DataSet->WriteValue(m_Index);
    const TFieldDef& def = m_DataSet->m_Store->Defs[m_Index];
    switch (def.DataType) {
        case ftBlob:
            slot = value;
            break;
        case ftString:
        case ftMemo:
            slot = QString::fromUtf8(value);
            break;
        default:
            FailKind(def, "bytes");
    }
}

// The type of the variant picks the setter, and that setter then converts to the field's type. A
// QString "12" put into an integer field is therefore parsed, and a byte array put into it raises.
void TField::SetAsVariant(const QVariant& value) {
    if (value.isNull() || !value.isValid()) {
        Clear();
        return;
    }
    switch (value.metaType().id()) {
        case QMetaType::QString:
            SetAsString(value.toString());
            break;
        case QMetaType::Bool:
            SetAsBoolean(value.toBool());
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
            SetAsLargeInt(value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            SetAsFloat(value.toDouble());
            break;
        case QMetaType::QDateTime:
            SetAsDateTime(DateTimeFromQDateTime(value.toDateTime()));
            break;
        case QMetaType::QDate:
            SetAsDateTime(DateTimeFromQDateTime(value.toDate().startOfDay()));
            break;
        case QMetaType::QByteArray:
            SetAsBytes(value.toByteArray());
            break;
        // Types without a case of their own go in through their text form.
        default:
            SetAsString(value.toString());
            break;
    }
}

// Works on the edit buffer like the other setters, so the stored row keeps its value until Post.
void TField::Clear() {
    m_DataSet->WriteValue(m_Index) = std::monostate{};
}

// Takes the stream's content from its start to its full size, whatever its current position, and
// copies it, so the stream may change afterwards.
void TField::LoadFromStream(TMemoryStream& stream) {
    SetAsBytes(
        QByteArray(reinterpret_cast<const char*>(stream.Memory()), static_cast<qsizetype>(stream.Size())));
}

// Writes what AsBytes gives, so a field that is not a blob goes out as UTF-8 text and a null
// writes zero bytes.
void TField::SaveToStream(TMemoryStream& stream) const {
    const QByteArray bytes = AsBytes();
    stream.Write(bytes.constData(), static_cast<int>(bytes.size()));
}

// ---------------------------------------------------------------- dataset

struct TClientDataSet::TView {
    // Pointers into the store, which owns the rows. They survive growth of the store's list, since
    // each row is allocated on its own, but not the removal of a row through another cursor; call
    // SyncView before following them.
    std::vector<TDataRow*> Rows;
    std::uint64_t Version = 0;  // store version the rows were gathered for
    // Index into Rows, or -1 when there is no current row.
    int Cur = -1;
    // BuildView only compares this address and does not follow it, because the row may have been
    // removed from the store in the meantime.
    TDataRow* CurRow = nullptr;  // to find the current row again after a rebuild
    // Holds one value per field during edit and insert, and is empty or moved from otherwise.
    TValues Buf;                 // edit buffer
    // The stored row that Post will overwrite; null while inserting, as no stored row exists yet.
    TDataRow* EditRow = nullptr;
};

// The view exists even before the dataset is opened, so that SetFilter and SetIndexFieldNames can
// mark it as stale on a closed dataset.
TClientDataSet::TClientDataSet() : m_View(std::make_unique<TView>()) {}
// Defined here, where TView is a complete type, as std::unique_ptr needs that to delete it.
TClientDataSet::~TClientDataSet() = default;

bool TClientDataSet::Active() const {
    return m_State != dsInactive;
}

void TClientDataSet::CheckActive() const {
    if (!m_Store) FailDataSet(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

// Moving away from a row posts a pending edit. Post raises when a required field is empty, and
// then the caller's move does not take place.
void TClientDataSet::CheckBrowse(const char* operation) const {
    CheckActive();
    if (m_State == dsEdit || m_State == dsInsert) const_cast<TClientDataSet*>(this)->Post();
    (void)operation;
}

// Starts a new store from the definitions. Clones of this dataset keep the store they had, and an
// edit in progress here is dropped.
void TClientDataSet::CreateDataSet() {
    if (m_FieldDefs.Count() == 0) FailDataSet(QStringLiteral("Cannot create a dataset without fields"));
    auto store = std::make_shared<TDataStore>();
    store->Defs = m_FieldDefs.m_Items;
    AdoptStore(std::move(store));
}

// Common end of creating and loading. The store must be in place before the fields are bound, and
// the state must be dsBrowse before First runs: with an edit state left over, First would post the
// new view's empty buffer.
void TClientDataSet::AdoptStore(std::shared_ptr<TDataStore> store) {
    m_Store = std::move(store);
    m_FieldDefs.m_Items = m_Store->Defs;
    BindFields();
    m_View = std::make_unique<TView>();
    m_State = dsBrowse;
    // The index name outlives the store. If the new one has no such field, the rows simply stay in
    // store order.
    m_IndexField = m_IndexFieldName.isEmpty() ? -1 : m_FieldDefs.IndexOf(m_IndexFieldName);
    First();
}

// Gives up this dataset's share of the store; clones go on using it. A pending edit is lost, while
// definitions, filter and index name stay for the next opening.
void TClientDataSet::Close() {
    m_Store.reset();
    m_Fields.clear();
    m_View = std::make_unique<TView>();
    m_State = dsInactive;
    m_Eof = m_Bof = true;
}

// Destroys the old field objects, so a TField pointer fetched earlier is invalid after the dataset
// is closed, loaded, recreated or cloned.
void TClientDataSet::BindFields() {
    m_Fields.clear();
    for (size_t i = 0; i < m_Store->Defs.size(); ++i)
        m_Fields.push_back(std::unique_ptr<TField>(new TField(this, static_cast<int>(i))));
}

TField* TClientDataSet::Fields(int index) const {
    if (index < 0 || index >= FieldCount())
        FailDataSet(QStringLiteral("Field index %1 out of range").arg(index));
    return m_Fields[static_cast<size_t>(index)].get();
}

// An exact match goes first, so if a store holds both "Id" and "ID", each can be reached by its
// own spelling; other spellings get the first match. Gives null for an unknown name or a closed
// dataset.
TField* TClientDataSet::FindField(const QString& name) const {
    if (!m_Store) return nullptr;
    const auto& defs = m_Store->Defs;
    for (size_t i = 0; i < defs.size(); ++i)
        if (defs[i].Name == name) return m_Fields[i].get();
    for (size_t i = 0; i < defs.size(); ++i)
        if (defs[i].Name.compare(name, Qt::CaseInsensitive) == 0) return m_Fields[i].get();
    return nullptr;
}

TField* TClientDataSet::FieldByName(const QString& name) const {
    TField* f = FindField(name);
    if (!f) FailDataSet(QStringLiteral("Field '%1' not found").arg(name));
    return f;
}

// The predicate gets the dataset itself, and its field reads are led to the probed row by
// ReadValue. It should only read fields: asking for the record count or moving the cursor while
// the view is being built would start the build again.
bool TClientDataSet::RowMatchesFilter(TDataRow* row) const {
    if (!m_Filtered || !m_FilterPredicate) return true;
    TProbeGuard guard(m_Probe, row);
    return m_FilterPredicate(*const_cast<TClientDataSet*>(this));
}

// Gathers the visible rows that pass the filter, sorts them when an index is set, and finds the
// cursor's place again. It is const and changes the view behind it, so that plain reads can
// trigger it.
void TClientDataSet::BuildView() const {
    TView& v = *m_View;
    v.Rows.clear();
    v.Rows.reserve(m_Store->Rows.size());
    for (const auto& row : m_Store->Rows)
        if (m_Store->Visible(*row) && RowMatchesFilter(row.get())) v.Rows.push_back(row.get());
    if (m_IndexField >= 0) {
        const size_t idx = static_cast<size_t>(m_IndexField);
        const TFieldType type = m_Store->Defs[idx].DataType;
        // A stable sort keeps rows with equal keys in store order, so they do not swap places from
        // one rebuild to the next.
        std::stable_sort(v.Rows.begin(), v.Rows.end(), [idx, type](const TDataRow* a, const TDataRow* b) {
            return CompareValues(type, a->Cur[idx], b->Cur[idx]) < 0;
        });
    }
    v.Version = m_Store->Version;
    // The cursor follows its row to a new position. If the row is gone, the old position is kept
    // as far as rows remain: position 4 in a view shrunk to three rows becomes 2.
    const auto it = v.CurRow ? std::find(v.Rows.begin(), v.Rows.end(), v.CurRow) : v.Rows.end();
    if (it != v.Rows.end())
        v.Cur = static_cast<int>(it - v.Rows.begin());
    else
        v.Cur = std::min(v.Cur, static_cast<int>(v.Rows.size()) - 1);
    // A new view begins at -1, so its first build puts the cursor on the first row.
    if (v.Cur < 0 && !v.Rows.empty()) v.Cur = 0;
    v.CurRow = v.Cur >= 0 ? v.Rows[static_cast<size_t>(v.Cur)] : nullptr;
    if (v.Rows.empty()) m_Eof = m_Bof = true;
}

// Changes made through a clone arrive here, because the shared store's version no longer equals
// the view's. When they are equal the call costs a single comparison.
void TClientDataSet::SyncView() const {
    if (m_Store && m_View->Version != m_Store->Version) BuildView();
}

// Position and row pointer must change together, or the next rebuild would jump back to the former
// row. The index must fit the present Rows, or be -1.
void TClientDataSet::SetCurrent(int index) const {
    m_View->Cur = index;
    m_View->CurRow = index >= 0 ? m_View->Rows[static_cast<size_t>(index)] : nullptr;
}

TDataRow* TClientDataSet::CurrentRow() const {
    if (!m_Store) return nullptr;
    SyncView();
    return m_View->Cur >= 0 ? m_View->Rows[static_cast<size_t>(m_View->Cur)] : nullptr;
}

// The order of the sources matters. The probed row comes first because Post runs the filter while
// the state is still edit or insert and the buffer has already been moved away.
const TValue& TClientDataSet::ReadValue(int index) const {
    if (m_Probe) return m_Probe->Cur[static_cast<size_t>(index)];
    if (m_State == dsEdit || m_State == dsInsert) return m_View->Buf[static_cast<size_t>(index)];
    const TDataRow* row = CurrentRow();
    return row ? row->Cur[static_cast<size_t>(index)] : kNullValue;
}

// The reference points into the edit buffer and goes stale when Post, Cancel or a new edit
// replaces the buffer.
TValue& TClientDataSet::WriteValue(int index) {
    if (m_State != dsEdit && m_State != dsInsert)
        FailDataSet(QStringLiteral("Dataset not in edit or insert mode"));
    return m_View->Buf[static_cast<size_t>(index)];
}

// ---------------------------------------------------------------- cursor

int TClientDataSet::RecordCount() const {
    if (!m_Store) return 0;
    SyncView();
    return static_cast<int>(m_View->Rows.size());
}

// Counts from 1; 0 means that there is no current row.
int TClientDataSet::RecNo() const {
    if (!m_Store) return 0;
    SyncView();
    return m_View->Cur + 1;
}

// Bof is set even though a row is current; Eof joins it only for an empty view, so a loop that
// runs until Eof skips its body there.
void TClientDataSet::First() {
    CheckBrowse("First");
    SyncView();
    SetCurrent(m_View->Rows.empty() ? -1 : 0);
    m_Bof = true;
    m_Eof = m_View->Rows.empty();
}

void TClientDataSet::Last() {
    CheckBrowse("Last");
    SyncView();
    SetCurrent(static_cast<int>(m_View->Rows.size()) - 1);
    m_Eof = true;
    m_Bof = m_View->Rows.empty();
}

void TClientDataSet::Next() {
    MoveBy(1);
}
void TClientDataSet::Prior() {
    MoveBy(-1);
}

// Returns the distance really moved. With five rows and the cursor at index 3, a move by 4 aims at
// 7, stops at 4, sets Eof and returns 1.
int TClientDataSet::MoveBy(int distance) {
    CheckBrowse("MoveBy");
    SyncView();
    const int count = static_cast<int>(m_View->Rows.size());
    if (count == 0) {
        m_Eof = m_Bof = true;
        return 0;
    }
    const int from = m_View->Cur;
    int to = from + distance;
    if (distance > 0) {
        m_Bof = false;
        // Eof is set on trying to pass the last row, not on reaching it, so a loop of Next until
        // Eof still handles the last row.
        if (to >= count) {
            to = count - 1;
            m_Eof = true;
        }
    } else if (distance < 0) {
        m_Eof = false;
        if (to < 0) {
            to = 0;
            m_Bof = true;
        }
    }
    SetCurrent(to);
    return to - from;
}

// A number outside 1 to the record count leaves the cursor and its flags alone, though a pending
// edit has been posted by then.
void TClientDataSet::SetRecNo(int recNo) {
    CheckBrowse("RecNo");
    SyncView();
    if (recNo < 1 || recNo > static_cast<int>(m_View->Rows.size())) return;
    SetCurrent(recNo - 1);
    m_Eof = m_Bof = false;
}

bool TClientDataSet::Locate(const QString& keyFields, const QVariant& keyValue, TLocateOptions options) {
    return Locate(keyFields, QVariantList{keyValue}, options);
}

// Searches the view from its first row, not from the cursor, and stops at the first row where all
// keys match. When nothing matches, the cursor and its flags stay as they were.
bool TClientDataSet::Locate(const QString& keyFields, const QVariantList& keyValues, TLocateOptions options) {
    CheckBrowse("Locate");
    std::vector<int> fields;
    for (const QString& name : keyFields.split(u';', Qt::SkipEmptyParts))
        fields.push_back(FieldByName(name.trimmed())->Index());
    // "Id;Code" needs exactly two values, paired by position.
    if (fields.empty() || fields.size() != static_cast<size_t>(keyValues.size()))
        FailDataSet(QStringLiteral("Locate needs one value for each of the fields '%1'").arg(keyFields));
    SyncView();
    const auto& defs = m_Store->Defs;
    for (size_t r = 0; r < m_View->Rows.size(); ++r) {
        const TDataRow* row = m_View->Rows[r];
        bool all = true;
        for (size_t k = 0; k < fields.size() && all; ++k) {
            const size_t f = static_cast<size_t>(fields[k]);
            all = MatchValue(defs[f], row->Cur[f], keyValues[static_cast<qsizetype>(k)], options);
        }
        if (all) {
            SetCurrent(static_cast<int>(r));
            m_Eof = m_Bof = false;
            return true;
        }
    }
    return false;
}

// Version 0 marks the view as stale, which works as long as no store carries that version itself.
// The rebuild waits for the next access and keeps the current row if it still passes.
void TClientDataSet::SetFilter(TFilterPredicate predicate) {
    m_FilterPredicate = std::move(predicate);
    m_View->Version = 0;
}

// Unlike SetFilter, this posts a pending edit and moves an open dataset to its first row.
void TClientDataSet::SetFiltered(bool filtered) {
    if (m_State == dsEdit || m_State == dsInsert) Post();
    m_Filtered = filtered;
    m_View->Version = 0;
    if (m_Store) First();
}

// Takes one field name. On an open dataset an unknown name raises before anything is changed; on a
// closed one the name is only noted, and AdoptStore looks it up later.
void TClientDataSet::SetIndexFieldNames(const QString& fieldName) {
    const QString name = fieldName.trimmed();
    int index = -1;
    if (!name.isEmpty() && m_Store) {
        index = m_FieldDefs.IndexOf(name);
        if (index < 0) FailDataSet(QStringLiteral("Field '%1' not found").arg(name));
    }
    if (m_State == dsEdit || m_State == dsInsert) Post();
    m_IndexFieldName = name;
    m_IndexField = index;
    m_View->Version = 0;
}

// ---------------------------------------------------------------- editing

void TClientDataSet::Append() {
    CheckBrowse("Append");
    m_View->Buf.assign(m_Store->Defs.size(), TValue{});
    m_View->EditRow = nullptr;
    m_State = dsInsert;
}

void TClientDataSet::Edit() {
    CheckActive();
    // A second Edit must not copy the row again, as that would overwrite values already set in the
    // buffer.
    if (m_State == dsEdit || m_State == dsInsert) return;
    TDataRow* row = CurrentRow();
    if (!row) FailDataSet(QStringLiteral("Cannot edit: the dataset has no current row"));
    m_View->Buf = row->Cur;
    m_View->EditRow = row;
    m_State = dsEdit;
}

// Dropping the buffer is enough, since the stored row has not been touched yet.
void TClientDataSet::Cancel() {
    if (m_State != dsEdit && m_State != dsInsert) return;
    m_View->Buf.clear();
    m_View->EditRow = nullptr;
    m_State = dsBrowse;
}

// Required fields are checked before anything moves, so a failure leaves the dataset in edit or
// insert mode with the buffer complete, and the caller can fill in the value and post again.
void TClientDataSet::Post() {
    if (m_State != dsEdit && m_State != dsInsert) return;
    TView& v = *m_View;
    const auto& defs = m_Store->Defs;
    for (size_t i = 0; i < defs.size(); ++i)
        if (defs[i].Required && v.Buf[i].IsNull())
            FailDataSet(QStringLiteral("Field '%1' must have a value").arg(defs[i].Name));
    const bool log = m_LogChanges && !m_Store->IsDelta;
    // The own view follows without a rebuild when no index orders it.
    const bool keepView = v.Version == m_Store->Version && m_IndexField < 0;
    TDataRow* row;
    if (m_State == dsInsert) {
        auto fresh = std::make_unique<TDataRow>();
        fresh->Cur = std::move(v.Buf);
        if (log) {
            fresh->Status = usInserted;
            // Sequence numbers record the order in which rows were first changed; MakeDeltaStore
            // sorts by them.
            fresh->ChangeSeq = m_Store->NextSeq++;
        }
        row = fresh.get();
        m_Store->Rows.push_back(std::move(fresh));
        ++m_Store->Version;
        // When the filter rejects the new row, the view's version stays behind on purpose, and the
        // rebuild further down sorts out the cursor.
        if (keepView && RowMatchesFilter(row)) {
            v.Rows.push_back(row);
            v.Version = m_Store->Version;
        }
    } else {
        row = v.EditRow;
        // An edit that changes nothing is not logged and does not raise the version, so no clone
        // has to rebuild its view.
        if (row->Cur == v.Buf) {
            Cancel();
            return;
        }
        // The original values are taken at the first change only. After edits from 1 to 2 to 3,
        // Org still holds 1. A row inserted since the last merge stays usInserted and needs no
        // original.
        if (log && row->Status == usUnmodified) {
            row->Org = std::move(row->Cur);
            row->Status = usModified;
            row->ChangeSeq = m_Store->NextSeq++;
        }
        row->Cur = std::move(v.Buf);
        // Editing a row back to its original values removes it from the log: 1 to 2 to 1 leaves
        // nothing to send.
        if (row->Status == usModified && row->Cur == row->Org) {
            row->Org.clear();
            row->Status = usUnmodified;
            row->ChangeSeq = 0;
        }
        ++m_Store->Version;
        if (keepView) {
            if (!RowMatchesFilter(row)) {
                const auto it = std::find(v.Rows.begin(), v.Rows.end(), row);
                if (it != v.Rows.end()) v.Rows.erase(it);
            }
            v.Version = m_Store->Version;
        }
    }
    // The edit must be over before the cursor is placed, because a field read in edit state would
    // go to the emptied buffer.
    v.Buf.clear();
    v.EditRow = nullptr;
    m_State = dsBrowse;
    if (v.Version == m_Store->Version) {
        const int n = static_cast<int>(v.Rows.size());
        // Covers a row edited in place, then a row just appended at the end, and last a row the
        // filter has dropped, where the cursor keeps its position as far as rows remain.
        if (v.Cur >= 0 && v.Cur < n && v.Rows[static_cast<size_t>(v.Cur)] == row) {
            SetCurrent(v.Cur);
        } else if (n > 0 && v.Rows.back() == row) {
            SetCurrent(n - 1);
        } else {
            const auto it = std::find(v.Rows.begin(), v.Rows.end(), row);
            SetCurrent(it != v.Rows.end() ? static_cast<int>(it - v.Rows.begin()) : std::min(v.Cur, n - 1));
        }
    } else {
        // Naming the posted row as current lets the rebuild find it at its new sorted position.
        v.CurRow = row;
        BuildView();
    }
    m_Eof = m_Bof = v.Rows.empty();
}

// During an insert only the unposted row is dropped and no stored row is deleted. During an edit
// the buffer is discarded first and then the stored row is deleted.
void TClientDataSet::Delete() {
    CheckActive();
    if (m_State == dsInsert) {
        Cancel();
        return;
    }
    Cancel();
    TDataRow* row = CurrentRow();
    if (!row) FailDataSet(QStringLiteral("Cannot delete: the dataset has no current row"));
    TView& v = *m_View;
    const bool keepView = v.Version == m_Store->Version;
    const int at = v.Cur;
    const bool log = m_LogChanges && !m_Store->IsDelta;
    // A row that was inserted since the last merge is removed outright even when logging, since
    // insert and delete cancel each other out in the delta.
    if (!log || row->Status == usInserted) {
        auto& rows = m_Store->Rows;
        const auto it =
            std::find_if(rows.begin(), rows.end(), [row](const auto& p) { return p.get() == row; });
        rows.erase(it);
    } else {
        // A row already modified keeps its first original values and its sequence number;
        // overwriting Org here would lose what the log has to report.
        if (row->Status == usUnmodified) {
            row->Org = std::move(row->Cur);
            row->ChangeSeq = m_Store->NextSeq++;
        }
        // The row stays in the store as a record of the deletion, with its values in Org alone.
        row->Cur.clear();
        row->Status = usDeleted;
    }
    ++m_Store->Version;
    if (keepView) {
        v.Rows.erase(v.Rows.begin() + at);
        v.Version = m_Store->Version;
    } else {
        v.CurRow = nullptr;
        BuildView();
    }
    // The following row moves up into the same position. Deleting index 2 of three rows leaves the
    // cursor at 1 with Eof set; deleting index 0 leaves it at 0 on the next row with Bof set.
    SetCurrent(std::min(at, static_cast<int>(v.Rows.size()) - 1));
    m_Eof = v.Cur < 0 || at >= static_cast<int>(v.Rows.size());
    m_Bof = v.Cur <= 0;
}

// Throws away rows and change log together, so the removed rows do not show up in the delta as
// deletions.
void TClientDataSet::EmptyDataSet() {
    CheckActive();
    Cancel();
    m_Store->Rows.clear();
    m_Store->NextSeq = 1;
    ++m_Store->Version;
    First();
}

// ---------------------------------------------------------------- change log

int TClientDataSet::ChangeCount() const {
    // Counts changed rows, not single edits, and includes changes made through clones, as they
    // share the store. A delta reports 0 because its statuses describe its content.
    if (!m_Store || m_Store->IsDelta) return 0;
    int n = 0;
    for (const auto& row : m_Store->Rows) n += row->Status != usUnmodified;
    return n;
}

// During an insert the cursor may still stand on another row, so the state answers before that
// row's status is read.
TUpdateStatus TClientDataSet::UpdateStatus() const {
    if (m_State == dsInsert) return usInserted;
    const TDataRow* row = CurrentRow();
    return row ? row->Status : usUnmodified;
}

bool TClientDataSet::IsDelta() const {
    return m_Store && m_Store->IsDelta;
}

// Makes the current values the new baseline: deleted rows go for good, the others count as
// unmodified, and a delta taken right after is empty.
void TClientDataSet::MergeChangeLog() {
    CheckBrowse("MergeChangeLog");
    if (m_Store->IsDelta) return;
    auto& rows = m_Store->Rows;
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const auto& r) { return r->Status == usDeleted; }),
               rows.end());
    for (auto& row : rows) {
        row->Org.clear();
        row->Status = usUnmodified;
        row->ChangeSeq = 0;
    }
    m_Store->NextSeq = 1;
    // The higher version makes the views drop their pointers to rows erased here before they use
    // them.
    ++m_Store->Version;
}

// Undoes the log: inserted rows go, and modified and deleted rows get their original values back.
// A pending edit is dropped, not posted.
void TClientDataSet::CancelUpdates() {
    CheckActive();
    Cancel();
    if (m_Store->IsDelta) return;
    auto& rows = m_Store->Rows;
    rows.erase(
        std::remove_if(rows.begin(), rows.end(), [](const auto& r) { return r->Status == usInserted; }),
        rows.end());
    for (auto& row : rows) {
        // The original values must be moved back before Org is cleared. Unmodified rows are
        // skipped, because moving their Org would empty them.
        if (row->Status == usModified || row->Status == usDeleted) row->Cur = std::move(row->Org);
        row->Org.clear();
        row->Status = usUnmodified;
        row->ChangeSeq = 0;
    }
    m_Store->NextSeq = 1;
    ++m_Store->Version;
    First();
}

namespace kv_cds {

// Turns the change log into rows of a new store and leaves the source untouched. Rows are copied,
// so later changes to the source do not reach the delta.
std::shared_ptr<TDataStore> MakeDeltaStore(const TDataStore& src) {
    auto delta = std::make_shared<TDataStore>();
    delta->Defs = src.Defs;
    delta->IsDelta = true;
    // A delta is already in this form, so its rows are copied as they are.
    if (src.IsDelta) {
        for (const auto& row : src.Rows) delta->Rows.push_back(std::make_unique<TDataRow>(*row));
        return delta;
    }
    std::vector<const TDataRow*> changed;
    for (const auto& row : src.Rows)
        if (row->Status != usUnmodified) changed.push_back(row.get());
    // Puts the changes in the order in which the rows were first touched, which can differ from
    // their order in the store.
    std::sort(changed.begin(), changed.end(),
              [](const TDataRow* a, const TDataRow* b) { return a->ChangeSeq < b->ChangeSeq; });
    for (const TDataRow* row : changed) {
        switch (row->Status) {
            // A modified row becomes two: its original values, then a row with just the changes.
            // For {1, "a"} changed to {1, "b"} that is {1, "a"} and {not changed, "b"}.
            case usModified: {
                auto old = std::make_unique<TDataRow>();
                old->Cur = row->Org;
                auto mod = std::make_unique<TDataRow>();
                mod->Status = usModified;
                mod->Cur.resize(row->Cur.size());
                for (size_t i = 0; i < row->Cur.size(); ++i)
                    mod->Cur[i] = row->Cur[i] == row->Org[i] ? TValue{TNotChanged{}} : row->Cur[i];
                delta->Rows.push_back(std::move(old));
                delta->Rows.push_back(std::move(mod));
                break;
            }
            case usInserted: {
                auto ins = std::make_unique<TDataRow>();
                ins->Status = usInserted;
                ins->Cur = row->Cur;
                delta->Rows.push_back(std::move(ins));
                break;
            }
            default: {
                auto del = std::make_unique<TDataRow>();
                del->Status = usDeleted;
                // Delete cleared the row's current values, so the original ones stand for the
                // deleted row.
                del->Cur = row->Org;
                delta->Rows.push_back(std::move(del));
                break;
            }
        }
    }
    return delta;
}

}  // namespace kv_cds

// Gives the caller a separate dataset. A pending edit is not posted first, so values still in the
// buffer are missing from it.
std::unique_ptr<TClientDataSet> TClientDataSet::Delta() const {
    CheckActive();
    auto ds = std::make_unique<TClientDataSet>();
    ds->AdoptStore(MakeDeltaStore(*m_Store));
    return ds;
}

QByteArray TClientDataSet::DeltaPacket(TDataPacketFormat format) const {
    CheckActive();
    return TDataPacketIo::Write(*MakeDeltaStore(*m_Store), format);
}

// ---------------------------------------------------------------- clones

void TClientDataSet::CloneCursor(TClientDataSet* source, bool reset, bool keepSettings) {
    // Both datasets will share one store, so rows posted by one appear in the other, while
    // position, filter and edit buffer stay separate. Cloning from itself or from null does
    // nothing.
    if (!source || source == this) return;
    source->CheckActive();
    Cancel();
    // The source's row can be found again later by its address, since the clone's view points at
    // the same row objects.
    TDataRow* at = reset ? nullptr : source->CurrentRow();
    m_Store = source->m_Store;
    m_FieldDefs.m_Items = m_Store->Defs;
    BindFields();
    m_View = std::make_unique<TView>();
    m_State = dsBrowse;
    // Reset wins over keepSettings and clears filter and index. Without either, the source's
    // settings are copied; with keepSettings alone, this dataset's own remain.
    if (reset) {
        m_FilterPredicate = nullptr;
        m_Filtered = false;
        m_IndexFieldName.clear();
    } else if (!keepSettings) {
        m_FilterPredicate = source->m_FilterPredicate;
        m_Filtered = source->m_Filtered;
        m_IndexFieldName = source->m_IndexFieldName;
    }
    m_IndexField = m_IndexFieldName.isEmpty() ? -1 : m_FieldDefs.IndexOf(m_IndexFieldName);
    First();
    // If this dataset's filter hides the source's row, the cursor stays on the first row. The end
    // flags are copied only together with the position they belong to.
    if (at) {
        const auto it = std::find(m_View->Rows.begin(), m_View->Rows.end(), at);
        if (it != m_View->Rows.end()) {
            SetCurrent(static_cast<int>(it - m_View->Rows.begin()));
            m_Eof = source->m_Eof;
            m_Bof = source->m_Bof;
        }
    }
}

// ---------------------------------------------------------------- packets

QByteArray TClientDataSet::SaveToBytes(TDataPacketFormat format) const {
    // The whole store is written, so filter and index do not limit the packet. A pending edit is
    // posted first, which can raise.
    CheckActive();
    if (m_State == dsEdit || m_State == dsInsert) const_cast<TClientDataSet*>(this)->Post();
    return TDataPacketIo::Write(*m_Store, format);
}

void TClientDataSet::LoadFromBytes(const QByteArray& packet) {
    auto store = TDataPacketIo::Read(packet);  // raises before anything changes
    Cancel();
    AdoptStore(std::move(store));
}

void TClientDataSet::SaveToStream(TMemoryStream& stream, TDataPacketFormat format) const {
    const QByteArray bytes = SaveToBytes(format);
    stream.Write(bytes.constData(), static_cast<int>(bytes.size()));
}

void TClientDataSet::LoadFromStream(const TMemoryStream& stream) {
    // Wraps the stream's memory without copying it, so the stream must stay unchanged until the
    // packet has been read.
    LoadFromBytes(QByteArray::fromRawData(reinterpret_cast<const char*>(stream.Memory()),
                                          static_cast<qsizetype>(stream.Size())));
}

void TClientDataSet::SaveToFile(const QString& fileName, TDataPacketFormat format) const {
    // The packet is made before the file is opened, so a Post that raises leaves the disk alone.
    const QByteArray bytes = SaveToBytes(format);
    // Written beside the old file and renamed over it: a failed save keeps the
    // old file, and a reader never sees half of the new one.
    QSaveFile file(fileName);
    // The three steps run in order and stop at the first failure. A short write counts as one, and
    // without commit the old file is not replaced.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        FailDataSet(QStringLiteral("Cannot write the file %1: %2").arg(fileName, file.errorString()));
}

void TClientDataSet::LoadFromFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        FailDataSet(QStringLiteral("Cannot open the file %1: %2").arg(fileName, file.errorString()));
    // A file that holds no valid packet raises while it is read, and the data already open stays
    // in use.
    LoadFromBytes(file.readAll());
}
