/*
 * Fits a form over its page, finds the tab control around that page, and on closing decides
 * whether the tab is hidden too. CloseSettingsForm does the tab work before close(), while the
 * form can still find its page through parentWidget().
 */
#include "uSettingsTabForm.h"

#include <QTabWidget>
#include <QToolButton>

TSettingsTabForm::TSettingsTabForm(QWidget* owner, QWidget* parent) : TClientBaseForm(owner) {
    if (parent) {
        setParent(parent, windowFlags() & ~Qt::Window);
        setGeometry(parent->rect());
    }
    // Closing frees the form; unsaved changes go without asking.
    setAttribute(Qt::WA_DeleteOnClose);
}

QTabWidget* TSettingsTabForm::PageControl() const {
    QWidget* page = parentWidget();
    // Starts above the page because Qt keeps the pages in an inner stack, not directly under the
    // tab control. The nearest tab control decides: if the page is not one of its pages, the
    // result is null and no outer one is tried.
    for (QWidget* up = page ? page->parentWidget() : nullptr; up; up = up->parentWidget())
        if (auto* pages = qobject_cast<QTabWidget*>(up)) return pages->indexOf(page) >= 0 ? pages : nullptr;
    return nullptr;
}

int TSettingsTabForm::OtherSettingsForms() const {
    QWidget* page = parentWidget();
    if (!page) return 0;
    int others = 0;
    for (auto* form : page->findChildren<TSettingsTabForm*>(Qt::FindDirectChildrenOnly))
        if (form != this && !form->isHidden()) ++others;  // a closed one waits hidden to be freed
    return others;
}

void TSettingsTabForm::CloseSettingsForm() {
    if (QTabWidget* pages = PageControl(); pages && OtherSettingsForms() == 0) {
        pages->setTabVisible(pages->indexOf(parentWidget()), false);
        for (int i = 0; i < pages->count(); ++i)
            if (pages->isTabVisible(i)) {
                pages->setCurrentIndex(i);
                break;
            }
    }
    close();
}

void TSettingsTabForm::resizeEvent(QResizeEvent* event) {
    TClientBaseForm::resizeEvent(event);
    LayOut();
}

QToolButton* TSettingsTabForm::AddToolButton(QWidget* toolbar, const char* name, const char* caption) {
    auto* button = new QToolButton(toolbar);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(QString::fromUtf8(caption));
    // Buttons start at x = 4, 80, 156: 72 wide with a gap of 4.
    button->setGeometry(m_NextButtonLeft, 4, 72, 32);
    m_NextButtonLeft += 76;
    return button;
}
