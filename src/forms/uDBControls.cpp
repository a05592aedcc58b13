/*
 * Ties Qt edit widgets to one field of a dataset's current row. Refresh reads through ShownField,
 * which leaves the dataset's state alone; user input goes through WriteField and EditableField,
 * which start an edit where needed. The getter is called anew for each access, so no dataset or
 * field pointer is kept between calls. Nothing here posts the row.
 */
#include "uDBControls.h"

#include <exception>

#include "uClientDataSet.h"
#include "uLog.h"

namespace {

// An empty dataset has no row to read, except while one is being inserted. The controls show a
// null result as blank, not ticked or no choice.
TField* ShownField(const TDataSetSource& source, const QString& fieldName) {
    TClientDataSet* ds = source ? source() : nullptr;
    if (!ds || !ds->Active() || (ds->IsEmpty() && ds->State() != dsInsert)) return nullptr;
    return ds->FindField(fieldName);
}

// Called from slots, which Qt does not allow to throw, so a standard exception from the dataset
// ends here as a log line.
void WriteField(const TDataSetSource& source, const QString& fieldName, const QString& text) {
    try {
        if (TField* field = EditableField(source, fieldName)) field->SetAsString(text);
    } catch (const std::exception& e) {
        KV_LOG_WARN("TDBControls", "field %s not written: %s", fieldName.toUtf8().constData(), e.what());
    }
}

}  // namespace

TField* EditableField(const TDataSetSource& source, const QString& fieldName) {
    TClientDataSet* ds = source ? source() : nullptr;
    if (!ds || !ds->Active()) return nullptr;
    TField* field = ds->FindField(fieldName);
    if (!field) return nullptr;
    // Only a browsed row needs Edit; a row already in edit or insert state is used as it is.
    if (ds->State() == dsBrowse) {
        if (ds->IsEmpty()) return nullptr;
        ds->Edit();
    }
    return field;
}

TDBEdit::TDBEdit(TDataSetSource source, QString fieldName, QWidget* parent)
    : QLineEdit(parent), m_Source(std::move(source)), m_FieldName(std::move(fieldName)) {
    // textEdited comes from typing and not from setText, so Refresh does not write the shown value
    // back or start an edit.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { WriteField(m_Source, m_FieldName, text); });
}

void TDBEdit::Refresh() {
    TField* field = ShownField(m_Source, m_FieldName);
    setText(field ? field->AsString() : QString());
}

TDBCheckBox::TDBCheckBox(TDataSetSource source, QString fieldName, QString valueChecked, QString valueUnchecked,
                         const QString& caption, QWidget* parent)
    : QCheckBox(caption, parent),
      m_Source(std::move(source)),
      m_FieldName(std::move(fieldName)),
      m_ValueChecked(std::move(valueChecked)),
      m_ValueUnchecked(std::move(valueUnchecked)) {
    // clicked, unlike toggled, is not sent by setChecked, so Refresh writes nothing.
    connect(this, &QCheckBox::clicked, this,
            [this](bool ticked) { WriteField(m_Source, m_FieldName, ticked ? m_ValueChecked : m_ValueUnchecked); });
}

void TDBCheckBox::Refresh() {
    TField* field = ShownField(m_Source, m_FieldName);
    setChecked(field && field->AsString() == m_ValueChecked);
}

TDBLookupComboBox::TDBLookupComboBox(TDataSetSource source, QString fieldName, TDataSetSource list,
                                     QString keyField, QString listField, QWidget* parent)
    : QComboBox(parent),
      m_Source(std::move(source)),
      m_FieldName(std::move(fieldName)),
      m_List(std::move(list)),
      m_KeyField(std::move(keyField)),
      m_ListField(std::move(listField)) {
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (!m_Filling && index >= 0) WriteField(m_Source, m_FieldName, itemData(index).toString());
    });
}

void TDBLookupComboBox::Refresh() {
    m_Filling = true;
    clear();
    TClientDataSet* list = m_List ? m_List() : nullptr;
    if (list && list->Active() && list->FindField(m_KeyField) && list->FindField(m_ListField)) {
        // A second cursor: the list's own cursor (a grid's row) stays where it is.
        TClientDataSet walker;
        walker.CloneCursor(list, true);
        for (walker.First(); !walker.Eof(); walker.Next())
            addItem(walker.FieldByName(m_ListField)->AsString(), walker.FieldByName(m_KeyField)->AsString());
    }
    TField* field = ShownField(m_Source, m_FieldName);
    // A key missing from the list gives -1, so nothing is selected while the field keeps its
    // value.
    setCurrentIndex(field ? findData(field->AsString()) : -1);
    m_Filling = false;
}
