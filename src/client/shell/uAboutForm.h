#pragma once

#include "uDialogBaseForm.h"

class QFrame;
class QLabel;
class QPushButton;

// The About dialog: product, version of the program file, maker's details.
class TTFrmAboutDialog : public TDialogBaseForm {
    Q_OBJECT
public:
    explicit TTFrmAboutDialog(QWidget* owner = nullptr);

    QLabel* LabelVersion;
    QLabel* Label7;
    QLabel* Image1;
    QLabel* Label8;
    QLabel* Label9;
    QLabel* Label10;
    QLabel* Label12;
    QFrame* Bevel5;
    QPushButton* Button1;
    QLabel* LinkLabel1;

private:
    void FormCreate();
    void Button1Click();
};
