#pragma once
// The nightly restart's window: hides itself a second after start; its check
// timer runs the restart check every 300 s until the program is ended.
#include <QWidget>

class QPlainTextEdit;
class QTimer;
class TNightwatch;

namespace nightwatch {

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(TNightwatch& watch, QWidget* parent = nullptr);

    QPlainTextEdit* Memo1() const { return m_Memo1; }
    QTimer* Timer1() const { return m_Timer1; }
    QTimer* Timer2() const { return m_Timer2; }

private:
    void Timer1Timer();
    void Timer2Timer();

    TNightwatch& m_Watch;
    QPlainTextEdit* m_Memo1;
    QTimer* m_Timer1;
    QTimer* m_Timer2;
};

}  // namespace nightwatch
