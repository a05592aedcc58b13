/*
 * Runs the whole start chain inside the window's constructor, so the constructor returns only when
 * the chain has ended.
 */
#include "uForm1.h"

#include <QTimer>

#include "uServerLauncher.h"

namespace serverlauncher {

TForm1::TForm1(TServerLauncher& launcher, QWidget* parent)
    : QWidget(parent), m_Launcher(launcher), m_Timer1(new QTimer(this)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("ServerLauncher"));
    resize(320, 120);
    m_Timer1->setObjectName(QStringLiteral("Timer1"));
    m_Timer1->setInterval(500);
    m_Timer1->setSingleShot(false);
    connect(m_Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    FormCreate();
}

void TForm1::FormCreate() {
    m_Launcher.StartServerChain();
    // Started after the chain, so the 500 ms count from its end and the first tick closes the
    // window.
    m_Timer1->start();
}

void TForm1::Timer1Timer() {
    m_Timer1->stop();
    close();
}

}  // namespace serverlauncher
