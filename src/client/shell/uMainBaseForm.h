#pragma once

#include <memory>

#include "uClientBaseForm.h"

class TMemPool;

// The base of the client's main window: makes the program's shared objects
// once, which every form made under it takes over.
class TMainBaseForm : public TClientBaseForm {
    Q_OBJECT
public:
    explicit TMainBaseForm(QWidget* owner = nullptr, Qt::WindowFlags flags = {});
    ~TMainBaseForm() override;

    // The client form set-up, then the process's packet allocator (also the
    // stream helpers' pool).
    void MainBaseFormCreate();

private:
    std::unique_ptr<TMemPool> m_OwnedPool;
};
