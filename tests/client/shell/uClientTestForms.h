#pragma once

#include "uClientBaseForm.h"

class QPushButton;

// Client forms as the program's forms are made: components named, the
// creation handler last.
class TFrmTestClientForm : public TClientBaseForm {
    Q_OBJECT
public:
    explicit TFrmTestClientForm(QWidget* owner = nullptr);
    QPushButton* ButtonTest;
};

class TFrmOtherClientForm : public TClientBaseForm {
    Q_OBJECT
public:
    explicit TFrmOtherClientForm(QWidget* owner = nullptr);
};
