#include "uFrmClientMain.h"

#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

TFrmClientMain::TFrmClientMain(QWidget* owner) : TMainBaseForm(owner) {
    setObjectName(QStringLiteral("FrmClientMain"));
    setWindowTitle(QStringLiteral("中央胎儿监护系统"));
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Panel1);
    if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->availableGeometry());
    FormCreate();
}

void TFrmClientMain::FormCreate() {
    MainBaseFormCreate();
}
