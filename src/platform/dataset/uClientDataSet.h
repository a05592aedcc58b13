#pragma once
// In-memory client dataset: typed fields, rows, a cursor, a filter, an index
// on one field, clones sharing the rows, and a change log that can be handed
// on as a change set (Delta). Saved and loaded as a data packet in its XML or
// binary form.
//
// Not thread-safe: a dataset and its clones belong to one thread at a time.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "uDateTime.h"

class TClientDataSet;
class TMemoryStream;
struct TDataStore;
struct TDataRow;
struct TValue;

// Every failure of the dataset layer: wrong mode, unknown field, conversion,
// malformed data packet.
class EDataSetError : public std::runtime_error {
public:
    explicit EDataSetError(const QString& message);
    QString Message() const { return QString::fromUtf8(what()); }
};

enum class TFieldType : std::uint8_t {
    ftString,    // text, Size in characters
    ftSmallint,  // 16-bit integer
    ftInteger,   // 32-bit integer
    ftLargeint,  // 64-bit integer
    ftFloat,     // double
    ftDateTime,  // TDateTime
    ftBoolean,
    ftBlob,  // bytes
    ftMemo,  // long text
};
using enum TFieldType;

enum class TUpdateStatus : std::uint8_t { usUnmodified, usModified, usInserted, usDeleted };
using enum TUpdateStatus;

enum class TDataSetState : std::uint8_t { dsInactive, dsBrowse, dsEdit, dsInsert };
using enum TDataSetState;

// Both XML forms write UTF-8.
enum class TDataPacketFormat : std::uint8_t { dfBinary, dfXML, dfXMLUTF8 };
using enum TDataPacketFormat;

struct TLocateOptions {
    bool CaseInsensitive = false;
    bool PartialKey = false;  // text fields: the value is a prefix
};

struct TFieldDef {
    QString Name;
    TFieldType DataType = ftString;
    int Size = 0;  // characters for ftString, 0 for the other kinds
    bool Required = false;
};

class TFieldDefs {
public:
    void Add(const QString& name, TFieldType type, int size = 0, bool required = false);
    void Clear() { m_Items.clear(); }
    int Count() const { return static_cast<int>(m_Items.size()); }
    const TFieldDef& operator[](int index) const { return m_Items.at(static_cast<size_t>(index)); }
    int IndexOf(const QString& name) const;  // case-insensitive, -1 when absent

private:
    std::vector<TFieldDef> m_Items;
    friend class TClientDataSet;
};

// A column of a dataset, read and written on the dataset's current row (or
// its edit buffer while editing or appending). Owned by the dataset.
class TField {
public:
    const QString& FieldName() const;
    TFieldType DataType() const;
    int Size() const;
    int Index() const { return m_Index; }
    TClientDataSet* DataSet() const { return m_DataSet; }

    // Null, or in a change set's modified row a field that did not change
    // (see IsNotChanged).
    bool IsNull() const;
    // Only in a change set: a modified row carries the fields it changed; the
    // others are "not changed" (and also read as null). A field set to null
    // is null but not "not changed".
    bool IsNotChanged() const;

    // Readers convert from the field's kind; a null field gives "", 0, 0.0,
    // 0 (1899-12-30), false or no bytes. Text that cannot be converted raises
    // EDataSetError.
    QString AsString() const;
    int AsInteger() const;
    std::int64_t AsLargeInt() const;
    double AsFloat() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;
    QByteArray AsBytes() const;  // blob bytes; text as UTF-8
    QVariant AsVariant() const;  // null QVariant for null
    int BlobSize() const;

    // Writers need the dataset in edit or insert state and convert to the
    // field's kind (empty text sets a non-text field to null).
    void SetAsString(const QString& value);
    void SetAsInteger(int value);
    void SetAsLargeInt(std::int64_t value);
    void SetAsFloat(double value);
    void SetAsDateTime(TDateTime value);
    void SetAsBoolean(bool value);
    void SetAsBytes(const QByteArray& value);
    void SetAsVariant(const QVariant& value);  // null QVariant clears
    void Clear();

    // Blobs as byte streams: the stream's whole content becomes the value;
    // the value is written at the stream's position.
    void LoadFromStream(TMemoryStream& stream);
    void SaveToStream(TMemoryStream& stream) const;

private:
    friend class TClientDataSet;
    TField(TClientDataSet* dataSet, int index) : m_DataSet(dataSet), m_Index(index) {}
    TClientDataSet* m_DataSet;
    int m_Index;
};

class TClientDataSet {
public:
    using TFilterPredicate = std::function<bool(TClientDataSet&)>;

    TClientDataSet();
    ~TClientDataSet();
    TClientDataSet(const TClientDataSet&) = delete;
    TClientDataSet& operator=(const TClientDataSet&) = delete;

    // Identity
    int Tag() const { return m_Tag; }
    void SetTag(int tag) { m_Tag = tag; }
    const QString& Name() const { return m_Name; }
    void SetName(const QString& name) { m_Name = name; }

    // Structure. FieldDefs then CreateDataSet makes an empty, active dataset.
    TFieldDefs& FieldDefs() { return m_FieldDefs; }
    const TFieldDefs& FieldDefs() const { return m_FieldDefs; }
    void CreateDataSet();
    void Close();  // drops rows and fields; FieldDefs stay
    bool Active() const;
    TDataSetState State() const { return m_State; }

    int FieldCount() const { return static_cast<int>(m_Fields.size()); }
    TField* Fields(int index) const;
    TField* FindField(const QString& name) const;    // case-insensitive; nullptr when absent
    TField* FieldByName(const QString& name) const;  // raises EDataSetError when absent

    // Cursor over the visible rows (filter and index applied, deleted rows
    // hidden).
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Eof() const { return m_Eof; }
    bool Bof() const { return m_Bof; }
    bool IsEmpty() const { return RecordCount() == 0; }
    int RecordCount() const;
    int RecNo() const;  // 1-based; 0 when there is no current row
    void SetRecNo(int recNo);

    // Finds the first visible row whose fields (names separated by ";") hold
    // the values, and makes it current. A null QVariant matches a null field.
    bool Locate(const QString& keyFields, const QVariant& keyValue, TLocateOptions options = {});
    bool Locate(const QString& keyFields, const QVariantList& keyValues, TLocateOptions options = {});

    // The predicate reads the candidate row through this dataset's fields.
    void SetFilter(TFilterPredicate predicate);
    void SetFiltered(bool filtered);
    bool Filtered() const { return m_Filtered; }
    // One field name, ascending (nulls first, ties in storage order); empty
    // text removes the index.
    void SetIndexFieldNames(const QString& fieldName);
    const QString& IndexFieldNames() const { return m_IndexFieldName; }

    // Editing
    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    // Removes every row and the change log; fields stay.
    void EmptyDataSet();

    // Change log
    bool LogChanges() const { return m_LogChanges; }
    void SetLogChanges(bool logChanges) { m_LogChanges = logChanges; }
    int ChangeCount() const;             // rows inserted, modified or deleted
    TUpdateStatus UpdateStatus() const;  // of the current row
    void MergeChangeLog();               // the changes become plain content
    void CancelUpdates();                // back to the content before the changes
    // The change set: one row per changed row, in the order of the changes.
    // A modified row comes as its old values (usUnmodified) directly followed
    // by the new row (usModified) that holds only the changed fields; an
    // inserted row holds all its fields; a deleted row its values as they
    // were. The result's change log is empty.
    std::unique_ptr<TClientDataSet> Delta() const;
    QByteArray DeltaPacket(TDataPacketFormat format = dfBinary) const;
    // True for a dataset that holds a change set (from Delta or a loaded
    // change set packet).
    bool IsDelta() const;

    // Shares the rows of source: changes made through either are seen by
    // both. reset: the clone has no filter and no index and starts on the
    // first row. Otherwise it starts on source's current row, taking source's
    // filter and index, or keeping its own when keepSettings.
    void CloneCursor(TClientDataSet* source, bool reset, bool keepSettings = false);

    // Data packets. The loaders tell the two forms apart by their first bytes,
    // raise EDataSetError for a packet they cannot read and then leave the
    // dataset as it was. Loading gives this dataset rows of its own (clones
    // keep the old ones) and its first row as current.
    QByteArray SaveToBytes(TDataPacketFormat format = dfBinary) const;
    void LoadFromBytes(const QByteArray& packet);
    // The stream receives the packet at its position; loading reads the
    // stream's whole content.
    void SaveToStream(TMemoryStream& stream, TDataPacketFormat format = dfBinary) const;
    void LoadFromStream(const TMemoryStream& stream);
    void SaveToFile(const QString& fileName, TDataPacketFormat format = dfBinary) const;
    void LoadFromFile(const QString& fileName);
    // The binary packet of the whole content, change log included.
    QByteArray Data() const { return SaveToBytes(dfBinary); }
    void SetData(const QByteArray& packet) { LoadFromBytes(packet); }

private:
    friend class TField;
    friend struct TDataPacketIo;

    struct TView;
    void CheckActive() const;
    void CheckBrowse(const char* operation) const;
    void SyncView() const;
    void BuildView() const;
    void AfterStoreChange(bool selfKept);
    TDataRow* CurrentRow() const;
    void SetCurrent(int index) const;
    void BindFields();
    void AdoptStore(std::shared_ptr<TDataStore> store);
    bool RowMatchesFilter(TDataRow* row) const;

    const TValue& ReadValue(int index) const;
    TValue& WriteValue(int index);

    std::shared_ptr<TDataStore> m_Store;
    TFieldDefs m_FieldDefs;
    std::vector<std::unique_ptr<TField>> m_Fields;
    std::unique_ptr<TView> m_View;

    TFilterPredicate m_FilterPredicate;
    bool m_Filtered = false;
    QString m_IndexFieldName;
    int m_IndexField = -1;

    TDataSetState m_State = dsInactive;
    mutable bool m_Eof = true;
    mutable bool m_Bof = true;
    bool m_LogChanges = true;
    int m_Tag = 0;
    QString m_Name;
    mutable TDataRow* m_Probe = nullptr;  // row read by the filter predicate
};
