#pragma once
// The drop-down cell editor of a grid column (a combo box over a DBGrid
// cell): the list shows texts, the cell takes the value that belongs to the
// chosen text. The choices are asked for each time an editor opens, so they
// follow the tables they come from.
#include <QStyledItemDelegate>
#include <functional>
#include <vector>

class TChoiceDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct TChoice {
        QString Text;
        QString Value;
    };
    using TChoices = std::function<std::vector<TChoice>()>;

    // editorName: the objectName of the combo box that edits the cell.
    TChoiceDelegate(const QString& editorName, TChoices choices, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    QString m_EditorName;
    TChoices m_Choices;
};
