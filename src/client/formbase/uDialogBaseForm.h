#pragma once

#include "uBaseForm.h"

// The base of the client's modal dialogs: translated texts and nothing else;
// a dialog reaches the program's objects through the form that opens it.
class TDialogBaseForm : public TBaseForm {
    Q_OBJECT
public:
    explicit TDialogBaseForm(QWidget* owner = nullptr, Qt::WindowFlags flags = Qt::Dialog);

    void DialogBaseFormCreate();

    // Shown application-modal until closed; the result CloseModal gave (0 for
    // the close box).
    int ShowModal();
    void CloseModal(int result);
    int ModalResult() const { return m_ModalResult; }

private:
    int m_ModalResult = 0;
};
