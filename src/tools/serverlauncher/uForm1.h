#pragma once
// The launcher's window: the start chain runs when it is created (the window
// waits meanwhile), then a timer closes it, which ends the program.
#include <QWidget>

class QTimer;
class TServerLauncher;

namespace serverlauncher {

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(TServerLauncher& launcher, QWidget* parent = nullptr);

    QTimer* Timer1() const { return m_Timer1; }

private:
    void FormCreate();
    void Timer1Timer();

    TServerLauncher& m_Launcher;
    QTimer* m_Timer1;
};

}  // namespace serverlauncher
