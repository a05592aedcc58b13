/*
 * Drives the restart check from a window that soon gets out of the way. One timer repeats the
 * check for as long as the event loop runs, the other hides the window once; hiding does not stop
 * the first.
 */
#include "uForm1.h"

#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "uNightwatch.h"

namespace nightwatch {

TForm1::TForm1(TNightwatch& watch, QWidget* parent)
    : QWidget(parent),
      m_Watch(watch),
      m_Memo1(new QPlainTextEdit(this)),
      m_Timer1(new QTimer(this)),
      m_Timer2(new QTimer(this)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Nightwatch"));
    m_Memo1->setObjectName(QStringLiteral("Memo1"));
    m_Memo1->setReadOnly(true);
    m_Memo1->clear();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_Memo1);
    resize(400, 240);
    m_Timer1->setObjectName(QStringLiteral("Timer1"));
    m_Timer1->setInterval(TNightwatch::kCheckIntervalMs);
    connect(m_Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    // The first check comes a full interval after start, 300000 ms or five minutes, not at once.
    m_Timer1->start();
    m_Timer2->setObjectName(QStringLiteral("Timer2"));
    m_Timer2->setInterval(1000);
    connect(m_Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
    m_Timer2->start();
}

void TForm1::Timer1Timer() {
    m_Watch.Timer1Timer();
}

void TForm1::Timer2Timer() {
    hide();
    // Ends the hiding after one tick; otherwise a window shown again would vanish within a second.
    m_Timer2->stop();
}

}  // namespace nightwatch
