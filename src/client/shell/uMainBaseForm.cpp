#include "uMainBaseForm.h"

#include "uCommon.h"
#include "uLog.h"
#include "uMemPool.h"

TMainBaseForm::TMainBaseForm(QWidget* owner, Qt::WindowFlags flags) : TClientBaseForm(owner, flags) {}

TMainBaseForm::~TMainBaseForm() {
    if (m_OwnedPool && GetGlobalMemPool() == m_OwnedPool.get()) SetGlobalMemPool(nullptr);
}

void TMainBaseForm::MainBaseFormCreate() {
    if (IsFormCreated()) return;
    ClientBaseFormCreate();
    m_OwnedPool = std::make_unique<TMemPool>();
    m_OwnedPool->SetLog(m_Log);
    m_MemPool = m_OwnedPool.get();
    SetGlobalMemPool(m_MemPool);
}
