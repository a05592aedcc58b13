/*
 * Runs the base set-up unless the form is already created, then nulls the pool pointer.
 */
#include "uCommonBaseForm.h"

TCommonBaseForm::TCommonBaseForm(QWidget* owner, Qt::WindowFlags flags) : TBaseForm(owner, flags) {}

void TCommonBaseForm::CommonBaseFormCreate() {
    if (IsFormCreated()) return;
    BaseFormCreate();
    m_MemPool = nullptr;
}
