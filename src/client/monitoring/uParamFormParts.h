#pragma once
// Small control makers the multi-parameter forms share.
#include <QComboBox>
#include <initializer_list>

class QTabWidget;
class QToolButton;
class QWidget;

// A drop-down list that takes no typed keys (the forms' DisableKeyPress).
class TKeylessComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

QComboBox* MakeKeylessCombo(QWidget* parent, const char* name, std::initializer_list<const char*> items);
QToolButton* MakeToolButton(QWidget* parent, const char* name, const char* caption, int left);
// The page control whose page is the form's parent; null when it sits on none.
QTabWidget* PageControlOf(QWidget* form);
