/*
 * Edits a grid cell through a combo box whose items pair a shown text with a stored value. The
 * view calls createEditor, then setEditorData to select the cell's value, and setModelData when a
 * choice is committed.
 */
#include "uChoiceDelegate.h"

#include <QComboBox>

TChoiceDelegate::TChoiceDelegate(const QString& editorName, TChoices choices, QObject* parent)
    : QStyledItemDelegate(parent), m_EditorName(editorName), m_Choices(std::move(choices)) {}

QWidget* TChoiceDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(m_EditorName);
    for (const TChoice& choice : m_Choices()) combo->addItem(choice.Text, choice.Value);
    // A choice is written as soon as it is made, as the list closes.
    connect(combo, &QComboBox::activated, this, [this, combo] {
        // The method is const, so the captured this is too; emitting the signal needs a non-const
        // object.
        emit const_cast<TChoiceDelegate*>(this)->commitData(combo);
    });
    return combo;
}

void TChoiceDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (!combo) return;
    // A value not among the choices gives index -1: the combo shows no choice and setModelData
    // then writes nothing.
    combo->setCurrentIndex(combo->findData(index.data(Qt::EditRole).toString()));
}

void TChoiceDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (!combo || combo->currentIndex() < 0) return;  // nothing chosen: the cell keeps its value
    model->setData(index, combo->currentData(), Qt::EditRole);
}
