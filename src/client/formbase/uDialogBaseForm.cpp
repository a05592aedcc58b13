#include "uDialogBaseForm.h"

#include "uModalLoop.h"

TDialogBaseForm::TDialogBaseForm(QWidget* owner, Qt::WindowFlags flags) : TBaseForm(owner, flags) {}

void TDialogBaseForm::DialogBaseFormCreate() {
    BaseFormCreate();
}

int TDialogBaseForm::ShowModal() {
    m_ModalResult = 0;
    // Closing the window (its close box or CloseModal) ends the wait.
    return RunModal(this) ? m_ModalResult : 0;
}

void TDialogBaseForm::CloseModal(int result) {
    m_ModalResult = result;
    close();
}
