#pragma once
// The small window shown while the server has not answered for more than a
// minute: the high alarm sound in a loop and a button that restarts the client.
#include <QPoint>
#include <functional>
#include <memory>

#include "uClientBaseForm.h"

class ICommandRunner;
class IAlarmPlayer;
class QLabel;
class QPushButton;
class QTimer;

class TFrmOffLineAlarm : public TClientBaseForm {
    Q_OBJECT
public:
    // How "重启系统" restarts: the lock let go, the program's own file
    // started, the application asked to end. The program sets it up; tests
    // put recording ones in.
    struct TRestart {
        std::function<void()> ReleaseLock;
        ICommandRunner* Runner = nullptr;
        std::function<void()> Quit;
    };
    static void SetRestart(TRestart restart);

    explicit TFrmOffLineAlarm(QWidget* owner = nullptr);
    ~TFrmOffLineAlarm() override;

    void Button1Click();
    IAlarmPlayer* Player() const { return MediaPlayer1.get(); }

    QWidget* pnlTop;
    QLabel* lblTitle;
    QLabel* imgClose;
    QWidget* pnlMid;
    QLabel* Label1;
    QWidget* pnlButtom;
    QPushButton* Button1;
    QWidget* Panel1;
    std::unique_ptr<IAlarmPlayer> MediaPlayer1;
    QTimer* Timer1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void SetClosePicture(const char* file);

    bool m_Dragging = false;
    QPoint m_DragStart;
};
