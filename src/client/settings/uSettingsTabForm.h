#pragma once
// The base of the forms that the main window opens in its settings tab
// (TabSheetConfig): they fill the page, and closing one frees it and, when
// it was the last settings form on the page, hides the tab and shows the
// first page whose tab is visible.
#include "uClientBaseForm.h"

class QTabWidget;
class QToolButton;

class TSettingsTabForm : public TClientBaseForm {
    Q_OBJECT
public:
    // owner: the main window (its link, allocator and user); parent: the page.
    TSettingsTabForm(QWidget* owner, QWidget* parent);

    // The close button ("退出"): the tab rule above, then the form closes.
    void CloseSettingsForm();

    // The page control whose page holds the form; null when it sits on none.
    QTabWidget* PageControl() const;
    // Other settings forms open on the same page.
    int OtherSettingsForms() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A toolbar button of the designed row (72 x 32, from the left).
    QToolButton* AddToolButton(QWidget* toolbar, const char* name, const char* caption);
    // Called when the form is resized (the grid follows the client area).
    virtual void LayOut() {}

private:
    int m_NextButtonLeft = 4;
};
