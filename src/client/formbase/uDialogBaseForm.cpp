#include "uDialogBaseForm.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

TDialogBaseForm::TDialogBaseForm(QWidget* owner, Qt::WindowFlags flags) : TBaseForm(owner, flags) {}

void TDialogBaseForm::DialogBaseFormCreate() {
    BaseFormCreate();
}

int TDialogBaseForm::ShowModal() {
    m_ModalResult = 0;
    setWindowModality(Qt::ApplicationModal);
    show();
    QPointer<TDialogBaseForm> self(this);
    // Closing the window (its close box or CloseModal) ends the wait.
    while (self && isVisible()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return self ? m_ModalResult : 0;
}

void TDialogBaseForm::CloseModal(int result) {
    m_ModalResult = result;
    close();
}
