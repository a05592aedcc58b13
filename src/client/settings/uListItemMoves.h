#pragma once
// Moving items between two list boxes of a dialog: the selected ones (all
// of them with all), in their order, to the end of the other list.
#include <QListWidget>

inline void MoveListItems(QListWidget* from, QListWidget* to, bool all) {
    if (all) from->selectAll();
    const QList<QListWidgetItem*> chosen = from->selectedItems();
    for (int row = 0; row < from->count();) {
        QListWidgetItem* item = from->item(row);
        if (!chosen.contains(item)) {
            ++row;
            continue;
        }
        to->addItem(from->takeItem(row));
    }
    to->clearSelection();
}
