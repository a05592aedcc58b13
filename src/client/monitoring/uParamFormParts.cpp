/*
 * Makes named, ready-placed controls for the forms and finds the tab widget a form sits in; the
 * makers hand the new control to its parent, which deletes it.
 */
#include "uParamFormParts.h"

#include <QKeyEvent>
#include <QTabWidget>
#include <QToolButton>

void TKeylessComboBox::keyPressEvent(QKeyEvent* event) {
    // Only the list chooses; arrows, letters and digits are all ignored.
    event->accept();
}

QComboBox* MakeKeylessCombo(QWidget* parent, const char* name, std::initializer_list<const char*> items) {
    auto* combo = new TKeylessComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    for (const char* item : items) combo->addItem(QString::fromUtf8(item));
    return combo;
}

QToolButton* MakeToolButton(QWidget* parent, const char* name, const char* caption, int left) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(QString::fromUtf8(caption));
    button->setGeometry(left, 4, 72, 32);
    return button;
}

// A QTabWidget keeps its pages inside an inner stack, so the page's direct parent isn't the tab
// widget and the walk has to climb. The nearest one decides: if the form's parent is not itself a
// page there, the result is null.
QTabWidget* PageControlOf(QWidget* form) {
    QWidget* page = form ? form->parentWidget() : nullptr;
    for (QWidget* up = page ? page->parentWidget() : nullptr; up; up = up->parentWidget())
        if (auto* pages = qobject_cast<QTabWidget*>(up)) return pages->indexOf(page) >= 0 ? pages : nullptr;
    return nullptr;
}
