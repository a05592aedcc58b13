#pragma once

#include "uMainBaseForm.h"

class QFrame;

// The client's main window: the only form made at start. It covers the work
// area of its screen; Panel1 is the frame the monitoring pages fill.
class TFrmClientMain : public TMainBaseForm {
    Q_OBJECT
public:
    explicit TFrmClientMain(QWidget* owner = nullptr);

    QFrame* Panel1;

private:
    void FormCreate();
};
