/*
 * Builds a frameless window that stays on top, sounds an alarm for as long as it exists and can
 * restart the program. The constructor lays out the title bar, message and button and then calls
 * FormCreate, which loads the sound and starts the loop; the destructor stops it. Hiding the
 * window with the close picture therefore does not silence it. The event filter supplies the
 * dragging and closing that a window frame would give. Button1Click works with the hooks stored by
 * SetRestart, which are shared by all instances, and has defaults for those not set.
 */
#include "uFrmOffLineAlarm.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <mutex>

#include "uAlarmPlayer.h"
#include "uClientFolder.h"
#include "uCommandRunner.h"
#include "uLog.h"

namespace {

// Guards g_Restart, which SetRestart writes and Button1Click copies.
std::mutex g_RestartLock;
TFrmOffLineAlarm::TRestart g_Restart;

}  // namespace

void TFrmOffLineAlarm::SetRestart(TRestart restart) {
    std::lock_guard<std::mutex> guard(g_RestartLock);
    g_Restart = std::move(restart);
}

TFrmOffLineAlarm::TFrmOffLineAlarm(QWidget* owner)
    : TClientBaseForm(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("FrmOffLineAlarm"));
    // Without a frame the task bar shows the title: that of its own title bar.
    setWindowTitle(QStringLiteral("提示"));
    setFixedSize(381, 234);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setFixedHeight(22);
    pnlTop->setAutoFillBackground(true);
    QPalette caption = pnlTop->palette();
    caption.setColor(QPalette::Window, palette().color(QPalette::Highlight));
    pnlTop->setPalette(caption);
    auto* top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(4, 0, 0, 0);
    lblTitle = new QLabel(QStringLiteral("提示"), pnlTop);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    imgClose = new QLabel(pnlTop);
    imgClose->setObjectName(QStringLiteral("imgClose"));
    imgClose->setFixedSize(40, 20);
    imgClose->setScaledContents(true);
    // The text stands in for the picture: setPixmap replaces it, but if the picture file is
    // missing the cross stays visible.
    imgClose->setText(QStringLiteral("×"));
    imgClose->setAlignment(Qt::AlignCenter);
    SetClosePicture("closeLeave.png");
    top->addWidget(lblTitle, 1);
    top->addWidget(imgClose);

    pnlMid = new QWidget(this);
    pnlMid->setObjectName(QStringLiteral("pnlMid"));
    auto* mid = new QVBoxLayout(pnlMid);
    Label1 = new QLabel(QStringLiteral("无法连接到服务器，请重启系统！"), pnlMid);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont big = Label1->font();
    big.setPixelSize(25);
    Label1->setFont(big);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    mid->addWidget(Label1);

    pnlButtom = new QWidget(this);
    pnlButtom->setObjectName(QStringLiteral("pnlButtom"));
    pnlButtom->setFixedHeight(30);
    auto* bottom = new QHBoxLayout(pnlButtom);
    bottom->setContentsMargins(0, 0, 0, 2);
    Button1 = new QPushButton(QStringLiteral("重启系统"), pnlButtom);
    Button1->setObjectName(QStringLiteral("Button1"));
    bottom->addStretch();
    bottom->addWidget(Button1);
    bottom->addStretch();

    column->addWidget(pnlTop);
    column->addWidget(pnlMid, 1);
    column->addWidget(pnlButtom);
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->hide();
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));

    connect(Button1, &QPushButton::clicked, this, &TFrmOffLineAlarm::Button1Click);
    pnlTop->installEventFilter(this);
    imgClose->installEventFilter(this);
    // The fixed size is already set, so width() and height() are final here. With the screen
    // centre at (959, 519) the window goes to (959 - 190, 519 - 117) = (769, 402).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    ClientBaseFormCreate();
    FormCreate();
}

// The header only declares IAlarmPlayer, so the destructor has to be defined here, where the full
// type is known and the unique_ptr can delete it.
TFrmOffLineAlarm::~TFrmOffLineAlarm() {
    if (MediaPlayer1) MediaPlayer1->Stop();
}

void TFrmOffLineAlarm::FormCreate() {
    Panel1->setGeometry(0, 0, width(), Panel1->height());
    MediaPlayer1 = MakeAlarmPlayer();
    const QString file = ClientFilePath(QStringLiteral("Wave/fileh.wav"));
    // If the sound cannot be loaded the window still comes up, only silent, and the log names the
    // file.
    if (!MediaPlayer1->Load(file)) {
        KV_LOG_WARN("TFrmOffLineAlarm::FormCreate", "%s cannot be played", file.toUtf8().constData());
        return;
    }
    // The high sound loops without a pause while the window exists. The device
    // loops it: a restart from the end notice leaves a gap or, on some
    // outputs, never comes.
    MediaPlayer1->PlayLooped();
}

// Leaves the label as it is when the file is missing or cannot be read, so a failed hover picture
// does not blank the close button.
void TFrmOffLineAlarm::SetClosePicture(const char* file) {
    const QString path = ClientFilePath(QStringLiteral("Images/") + QString::fromLatin1(file));
    if (!QFileInfo::exists(path)) return;
    QPixmap picture(path);
    if (!picture.isNull()) imgClose->setPixmap(picture);
}

// Watches the title bar for dragging and the close label for clicks and hover. The events are not
// consumed; they all go on to the base class.
bool TFrmOffLineAlarm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pnlTop) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                m_Dragging = true;
                m_DragStart = mouse->globalPosition().toPoint();
                break;
            case QEvent::MouseMove:
                if (m_Dragging) {
                    const QPoint now = mouse->globalPosition().toPoint();
                    // Moves by the step since the last event and then takes the current point as
                    // the new start. A press at (100, 100) and a move to (110, 105) shift the
                    // window by (10, 5). Global positions are needed because local ones change as
                    // the window itself moves.
                    move(pos() + (now - m_DragStart));
                    m_DragStart = now;
                }
                break;
            case QEvent::MouseButtonRelease:
                m_Dragging = false;
                break;
            default:
                break;
        }
    } else if (watched == imgClose) {
        switch (event->type()) {
            case QEvent::MouseButtonRelease:
                // Only hidden: the alarm processor keeps the window until the server answers.
                hide();
                break;
            case QEvent::Enter:
                SetClosePicture("closeEnter.png");
                break;
            case QEvent::Leave:
                SetClosePicture("closeLeave.png");
                break;
            default:
                break;
        }
    }
    return TClientBaseForm::eventFilter(watched, event);
}

// The order matters: release the lock, start the new process, then ask this one to end.
void TFrmOffLineAlarm::Button1Click() {
    TRestart restart;
    {
        std::lock_guard<std::mutex> guard(g_RestartLock);
        // Copied so that the hooks run without the mutex held; a hook that called SetRestart would
        // otherwise block on it.
        restart = g_Restart;
    }
    // The new instance must find the lock free while this one is still ending.
    if (restart.ReleaseLock) restart.ReleaseLock();
    TCommand command;
    command.Program = QCoreApplication::applicationFilePath().toStdString();
    command.WorkingFolder = ClientProgramFolder().toStdString();
    TProcessRunner processes;
    // The runner in the hooks is a plain pointer that is not owned here, so it must still be alive
    // at the click. Without one, the local process runner does the start.
    ICommandRunner* runner = restart.Runner ? restart.Runner : &processes;
    const TCommandResult started = runner->StartDetached(command);
    if (started.Started)
        KV_LOG_INFO("TFrmOffLineAlarm::Button1Click", "restart: %s started", DescribeCommand(command).c_str());
    else
        KV_LOG_ERROR("TFrmOffLineAlarm::Button1Click", "restart: %s: %s", DescribeCommand(command).c_str(),
                     started.Error.c_str());
    if (restart.Quit)
        restart.Quit();
    else
        QCoreApplication::quit();
}
