/*
 * Turns the rows of a database query into a client dataset. OpenDataSetBySql runs the query and
 * hands its rows to FillDataSetFromRows only when the status is good. The fill then works in a
 * fixed order: close, rebuild the field definitions from the columns, create the dataset, append
 * row by row. Values are matched to fields by position, so the order of Columns decides both.
 */
#include "uDbRowsDataSet.h"

#include "uClientDataSet.h"

namespace {

// Date and time columns share ftDateTime with full date-times, and a kind without a case of its
// own becomes a string field.
TFieldType RowsFieldType(const TDbColumn& column) {
    switch (column.Kind) {
        case TDbFieldKind::Integer:
            return ftLargeint;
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

}  // namespace

void FillDataSetFromRows(const TDbRows& rows, TClientDataSet& dataSet) {
    dataSet.Close();
    dataSet.FieldDefs().Clear();
    for (const TDbColumn& column : rows.Columns) {
        const TFieldType type = RowsFieldType(column);
        // Only string fields carry a size: a text column of size 40 keeps 40, one that reports 0
        // gets 255, and other types pass 0.
        const int size = type == ftString ? static_cast<int>(column.Size ? column.Size : 255) : 0;
        dataSet.FieldDefs().Add(QString::fromStdString(column.Name), type, size);
    }
    dataSet.CreateDataSet();
    // Loaded rows are not user edits, so logging is off while they are appended and the caller's
    // setting is put back afterwards.
    const bool log = dataSet.LogChanges();
    dataSet.SetLogChanges(false);
    for (const auto& row : rows.Rows) {
        dataSet.Append();
        // A row shorter than the column list leaves its last fields unset, and values beyond the
        // columns are dropped.
        for (size_t i = 0; i < row.size() && i < rows.Columns.size(); ++i) {
            const TDbValue& v = row[i];
            TField* field = dataSet.Fields(static_cast<int>(i));
            switch (v.Kind()) {
                case TDbValueKind::Null:
                    break;
                case TDbValueKind::Integer:
                    field->SetAsLargeInt(v.AsInteger());
                    break;
                case TDbValueKind::Float:
                    field->SetAsFloat(v.AsFloat());
                    break;
                case TDbValueKind::DateTime: {
                    const TDbDateTime t = v.AsDateTime();
                    // Microseconds are cut to whole milliseconds: 123999 becomes 123.
                    field->SetAsDateTime(EncodeDateTime(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second,
                                                        t.Microsecond / 1000));
                    break;
                }
                case TDbValueKind::Blob:
                    field->SetAsBytes(QByteArray(v.Bytes().data(), static_cast<qsizetype>(v.Bytes().size())));
                    break;
                case TDbValueKind::Text:
                    // Text for a blob field is passed on as raw bytes, because the UTF-8 decoding
                    // of the string path could alter them.
                    if (field->DataType() == ftBlob)
                        field->SetAsBytes(
                            QByteArray(v.Bytes().data(), static_cast<qsizetype>(v.Bytes().size())));
                    else
                        field->SetAsString(QString::fromStdString(v.Bytes()));
                    break;
            }
        }
        dataSet.Post();
    }
    dataSet.SetLogChanges(log);
    dataSet.First();
}

TDbStatus OpenDataSetBySql(TDbConnection& conn, std::string_view sql, const std::vector<TDbValue>& params,
                           TClientDataSet& dataSet) {
    TDbRows rows;
    TDbStatus status = conn.Query(sql, params, rows);
    if (status) FillDataSetFromRows(rows, dataSet);
    return status;
}
