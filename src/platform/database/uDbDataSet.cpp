/*
 * Carries data between the database layer and client datasets. QueryDataSet reads a whole result
 * into memory, then RowsToDataSet rebuilds the dataset from it: DbFieldTypeOf picks a field type
 * for each column, and DbSetField writes the values into the row being appended. In the other
 * direction DbValueFromField turns a field into a value for binding, with date-times going through
 * DbValueFromDateTime. Nothing is kept here between calls.
 */
#include "uDbDataSet.h"

#include <cmath>

namespace {

// Date, time and date-time columns all become ftDateTime, so the field type alone no longer tells
// a time of day; DbSetField takes the column too for that reason.
TFieldType DbFieldTypeOf(const TDbColumn& c) {
    switch (c.Kind) {
        case TDbFieldKind::Integer:
            return c.Large ? ftLargeint : ftInteger;
        case TDbFieldKind::Float:
            return ftFloat;
        case TDbFieldKind::Memo:
            return ftMemo;
        case TDbFieldKind::DateTime:
        case TDbFieldKind::Date:
        case TDbFieldKind::Time:
            return ftDateTime;
        case TDbFieldKind::Blob:
            return ftBlob;
        case TDbFieldKind::Text:
        default:
            return ftString;
    }
}

void DbSetField(TField& field, const TDbColumn& column, const TDbValue& v) {
    if (v.IsNull()) return;  // a new row's fields start as null
    // The field's type picks the conversion, not the value's kind, so text "12" meant for an
    // integer field is stored as 12.
    switch (field.DataType()) {
        case ftInteger:
        case ftSmallint:
            field.SetAsInteger(static_cast<int>(v.AsInteger()));
            break;
        case ftLargeint:
            field.SetAsLargeInt(v.AsInteger());
            break;
        case ftFloat:
            field.SetAsFloat(v.AsFloat());
            break;
        case ftDateTime: {
            TDbDateTime d = v.AsDateTime();
            // A time of day alone sits on the null date, as in the datasets.
            if (column.Kind == TDbFieldKind::Time) d.Year = 1899, d.Month = 12, d.Day = 30;
            // The database's zero date has no place on the calendar: null.
            if (d.Year == 0 && d.Month == 0 && d.Day == 0) return;
            // Integer division drops what is finer than a millisecond: 123456 microseconds become
            // 123.
            field.SetAsDateTime(
                EncodeDateTime(d.Year, d.Month, d.Day, d.Hour, d.Minute, d.Second, d.Microsecond / 1000));
            break;
        }
        case ftBlob:
            field.SetAsBytes(QByteArray(v.Bytes().data(), static_cast<qsizetype>(v.Bytes().size())));
            break;
        default:
            field.SetAsString(QString::fromUtf8(v.Bytes().data(), static_cast<qsizetype>(v.Bytes().size())));
            break;
    }
}

}  // namespace

void RowsToDataSet(const TDbRows& rows, TClientDataSet& ds) {
    ds.Close();
    ds.FieldDefs().Clear();
    for (const TDbColumn& c : rows.Columns) {
        const TFieldType type = DbFieldTypeOf(c);
        ds.FieldDefs().Add(QString::fromStdString(c.Name), type,
                           type == ftString ? static_cast<int>(c.Size) : 0, c.Required);
    }
    ds.CreateDataSet();
    // Loaded rows must not be logged as changes, so logging is off during the loop and the earlier
    // setting returns after it.
    const bool log = ds.LogChanges();
    ds.SetLogChanges(false);
    std::vector<TField*> fields;
    // The loop below relies on fields and columns having the same order, as one index serves both.
    for (int i = 0; i < ds.FieldCount(); ++i) fields.push_back(ds.Fields(i));
    for (const auto& row : rows.Rows) {
        ds.Append();
        for (size_t i = 0; i < fields.size() && i < row.size(); ++i)
            DbSetField(*fields[i], rows.Columns[i], row[i]);
        ds.Post();
    }
    ds.SetLogChanges(log);
    ds.First();
}

TDbStatus QueryDataSet(TDbConnection& conn, std::string_view sql, const std::vector<TDbValue>& params,
                       TClientDataSet& dataset) {
    TDbRows rows;
    // Leaving before RowsToDataSet runs keeps the dataset unchanged when the select fails.
    if (TDbStatus st = conn.Query(sql, params, rows); !st) return st;
    try {
        RowsToDataSet(rows, dataset);
    } catch (const EDataSetError& e) {
        return TDbStatus(TDbError::Usage(std::string("result does not fit the dataset: ") + e.what()));
    }
    return {};
}

TDbValue DbValueFromDateTime(TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(value);
    // Milliseconds scale up to the microseconds a statement value holds: 250 becomes 250000.
    return TDbDateTime{p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MSec * 1000};
}

TDbValue DbValueFromField(const TField& field) {
    if (field.IsNull()) return {};
    switch (field.DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftLargeint:
            return field.AsLargeInt();
        case ftBoolean:
            return field.AsBoolean() ? 1 : 0;
        case ftFloat:
            return field.AsFloat();
        case ftDateTime:
            return DbValueFromDateTime(field.AsDateTime());
        case ftBlob: {
            const QByteArray b = field.AsBytes();
            return TDbValue::Blob(b.constData(), static_cast<size_t>(b.size()));
        }
        default:
            // toStdString gives UTF-8, the encoding DbSetField reads text with.
            return field.AsString().toStdString();
    }
}
