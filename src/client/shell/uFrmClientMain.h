#pragma once

#include "uMainBaseForm.h"

class QFrame;
class TActionList;

// The client's main window: the only form made at start. It covers the work
// area of its screen; Panel1 is the frame the monitoring pages fill.
class TFrmClientMain : public TMainBaseForm {
    Q_OBJECT
public:
    explicit TFrmClientMain(QWidget* owner = nullptr);
    ~TFrmClientMain() override;

    // The login dialog, then the name saved, the configuration tables and
    // the user's rights. False when nobody logged in: the program ends.
    bool LoginAndLoad();

    QFrame* Panel1;
    TActionList* ActionList;   // rights apply
    TActionList* ActionList2;  // never restricted

private:
    void FormCreate();
};
