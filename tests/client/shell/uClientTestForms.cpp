/*
 * Builds two small forms for the client tests, one with a named button, and runs the base class's
 * creation step last.
 */
#include "uClientTestForms.h"

#include <QPushButton>

TFrmTestClientForm::TFrmTestClientForm(QWidget* owner) : TClientBaseForm(owner) {
    ButtonTest = new QPushButton(QStringLiteral("测试按钮"), this);
    ButtonTest->setObjectName(QStringLiteral("ButtonTest"));
    ButtonTest->setGeometry(10, 10, 100, 30);
    ClientBaseFormCreate();
}

TFrmOtherClientForm::TFrmOtherClientForm(QWidget* owner) : TClientBaseForm(owner) {
    ClientBaseFormCreate();
}
