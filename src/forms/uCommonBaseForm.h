#pragma once

#include "uBaseForm.h"

class TMemPool;

// The base of most forms: adds the form's packet allocator, set by the
// program's form bases (null after the common set-up).
class TCommonBaseForm : public TBaseForm {
    Q_OBJECT
public:
    explicit TCommonBaseForm(QWidget* owner = nullptr, Qt::WindowFlags flags = {});

    // BaseFormCreate, then m_MemPool = null.
    void CommonBaseFormCreate();

    TMemPool* m_MemPool = nullptr;
};
