#pragma once
// Controls bound to one field of a client dataset's current row (the
// data-aware edits of the dialogs). Refresh shows the row's value; what the
// user types goes into the field at once, the row put in edit state first
// when it is browsed. The dataset is reached through a getter, so a control
// follows its owner's dataset even when the owner replaces it.
//
// Main thread only, like the dataset.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <functional>

class TClientDataSet;

using TDataSetSource = std::function<TClientDataSet*()>;

// The field of the source's current row, for writing: the row is in edit or
// insert state afterwards. Null when the dataset is closed or has no such
// field.
class TField* EditableField(const TDataSetSource& source, const QString& fieldName);

class TDBEdit : public QLineEdit {
    Q_OBJECT
public:
    TDBEdit(TDataSetSource source, QString fieldName, QWidget* parent = nullptr);
    void Refresh();
    const QString& DataField() const { return m_FieldName; }

private:
    TDataSetSource m_Source;
    QString m_FieldName;
};

// Ticked writes ValueChecked, not ticked ValueUnchecked; the box is ticked
// while the field holds ValueChecked.
class TDBCheckBox : public QCheckBox {
    Q_OBJECT
public:
    TDBCheckBox(TDataSetSource source, QString fieldName, QString valueChecked, QString valueUnchecked,
                const QString& caption, QWidget* parent = nullptr);
    void Refresh();

private:
    TDataSetSource m_Source;
    QString m_FieldName;
    QString m_ValueChecked;
    QString m_ValueUnchecked;
};

// The list dataset's rows as choices (ListField shown, KeyField kept); the
// chosen key goes into the bound field as text.
class TDBLookupComboBox : public QComboBox {
    Q_OBJECT
public:
    TDBLookupComboBox(TDataSetSource source, QString fieldName, TDataSetSource list, QString keyField,
                      QString listField, QWidget* parent = nullptr);
    // Reads the list again and shows the bound field's key.
    void Refresh();

private:
    TDataSetSource m_Source;
    QString m_FieldName;
    TDataSetSource m_List;
    QString m_KeyField;
    QString m_ListField;
    bool m_Filling = false;
};
