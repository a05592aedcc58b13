/*
 * Builds the login window from labels and two edit fields at fixed positions and runs the login
 * from it. The labels that serve as buttons have no click signal, so one event filter turns mouse
 * and key events into LoginClick, ExitClick and SetImageClick. LoginClick passes the two texts to
 * the user object and gets the outcome through a callback, with m_LoggingIn blocking a second
 * attempt until then. SetSysUser must have been called before, or LoginClick does nothing. The
 * dialog closes with 1 after a login and 0 on exit.
 */
#include "uFrmLoginDialog.h"

#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QScreen>

#include "uClientFolder.h"
#include "uFrmSettingServerIpAndPort.h"
#include "uLog.h"
#include "uSysUser.h"

namespace {

QLabel* LoginLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    return label;
}

// A missing picture file gives a null pixmap, so the label stays without a picture and the dialog
// still works.
QPixmap LoginPicture(const QString& file) {
    const QString path = ClientFilePath(QStringLiteral("Images/") + file);
    return QFileInfo::exists(path) ? QPixmap(path) : QPixmap();
}

}  // namespace

TFrmLoginDialog::TFrmLoginDialog(QWidget* owner, TFrmSettingServerIpAndPort* settings)
    : TDialogBaseForm(owner, Qt::Window | Qt::FramelessWindowHint), m_Settings(settings) {
    setWindowTitle(QStringLiteral("登陆"));
    setFixedSize(440, 300);
    setStyleSheet(QStringLiteral("TFrmLoginDialog { background: #eef4fa; }"));
    setAttribute(Qt::WA_StyledBackground);
    img1 = LoginLabel(this, "img1", {}, {0, 0, 440, 70});
    img1->setStyleSheet(QStringLiteral("background: #3a6ea5;"));
    Image1 = LoginLabel(this, "Image1", {}, {20, 8, 54, 54});
    Image1->setScaledContents(true);
    Label3 = LoginLabel(this, "Label3", QStringLiteral("中央胎儿监护系统"), {90, 18, 330, 34});
    Label3->setStyleSheet(QStringLiteral("color: white; font-size: 20px; font-weight: bold;"));
    Image2 = LoginLabel(this, "Image2", {}, {0, 70, 440, 2});
    Image2->setStyleSheet(QStringLiteral("background: #c8dcf0;"));
    LabelUserName = LoginLabel(this, "LabelUserName", QStringLiteral("用户名:"), {70, 100, 70, 26});
    edtUserName = new QLineEdit(this);
    edtUserName->setObjectName(QStringLiteral("edtUserName"));
    edtUserName->setGeometry(150, 100, 200, 26);
    LabelPassWord = LoginLabel(this, "LabelPassWord", QStringLiteral("密    码:"), {70, 140, 70, 26});
    edtPassWord = new QLineEdit(this);
    edtPassWord->setObjectName(QStringLiteral("edtPassWord"));
    edtPassWord->setGeometry(150, 140, 200, 26);
    edtPassWord->setEchoMode(QLineEdit::Password);
    Image3 = LoginLabel(this, "Image3", {}, {0, 290, 440, 10});
    Image3->setStyleSheet(QStringLiteral("background: #3a6ea5;"));
    Image4 = LoginLabel(this, "Image4", {}, {0, 72, 2, 218});
    Image5 = LoginLabel(this, "Image5", {}, {438, 72, 2, 218});
    Image6 = LoginLabel(this, "Image6", {}, {110, 200, 100, 36});
    Image6->setScaledContents(true);
    // Has the same rectangle as Image6 and is created after it, so the caption lies on top of the
    // button picture. Label5 and Image7 are paired in the same way.
    Label4 = LoginLabel(this, "Label4", QStringLiteral("登录"), {110, 200, 100, 36});
    Label4->setAlignment(Qt::AlignCenter);
    Image7 = LoginLabel(this, "Image7", {}, {240, 200, 100, 36});
    Image7->setScaledContents(true);
    Label5 = LoginLabel(this, "Label5", QStringLiteral("退出"), {240, 200, 100, 36});
    Label5->setAlignment(Qt::AlignCenter);
    for (QLabel* caption : {Label4, Label5})
        caption->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    SetImage = LoginLabel(this, "SetImage", QStringLiteral("⚙"), {400, 250, 28, 28});
    SetImage->setToolTip(QStringLiteral("服务器设置"));
    SetImage->setAlignment(Qt::AlignCenter);
    // The captions cover their pictures and get the mouse events in their place, so both labels of
    // each pair need the filter and the hand cursor.
    for (QLabel* button : {Image6, Label4, Image7, Label5, SetImage}) {
        button->installEventFilter(this);
        button->setCursor(Qt::PointingHandCursor);
    }
    edtUserName->installEventFilter(this);
    edtPassWord->installEventFilter(this);
    ShowButtonPicture(Image6, false);
    ShowButtonPicture(Image7, false);
    DialogBaseFormCreate();
    GetText(QStringLiteral("OpenFailed"), QStringLiteral("打开设置失败"));
    Image1->setPixmap(LoginPicture(QStringLiteral("KorvanLogo.png")));
}

void TFrmLoginDialog::ShowButtonPicture(QLabel* button, bool hover) {
    button->setPixmap(
        LoginPicture(hover ? QStringLiteral("button_enter.png") : QStringLiteral("button_leave.png")));
}

void TFrmLoginDialog::showEvent(QShowEvent* event) {
    // Centres the dialog in the part of the screen that is free of task bars. With 1920 x 1040
    // available the centre is (959, 519); the dialog's own is (219, 149), so it moves to (740,
    // 370).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    TDialogBaseForm::showEvent(event);
    edtPassWord->setFocus();
}

// Returns true for the keys and clicks it has handled, which ends their delivery. Enter in the
// name field moves on to the password, and Enter there logs in. Hover events only change the
// picture and still go to the base class.
bool TFrmLoginDialog::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == edtUserName) {
                edtPassWord->setFocus();
                return true;
            }
            if (watched == edtPassWord) {
                LoginClick();
                return true;
            }
        }
    }
    if (type == QEvent::MouseButtonRelease) {
        if (watched == Image6 || watched == Label4) LoginClick();
        if (watched == Image7 || watched == Label5) ExitClick();
        if (watched == SetImage) SetImageClick();
        if (watched == Image6 || watched == Label4 || watched == Image7 || watched == Label5 ||
            watched == SetImage)
            return true;
    }
    if (type == QEvent::Enter || type == QEvent::Leave) {
        if (watched == Image6 || watched == Label4) ShowButtonPicture(Image6, type == QEvent::Enter);
        if (watched == Image7 || watched == Label5) ShowButtonPicture(Image7, type == QEvent::Enter);
    }
    return TDialogBaseForm::eventFilter(watched, event);
}

// The flag is needed besides the disabled labels because Enter in the password field also leads
// here.
void TFrmLoginDialog::LoginClick() {
    if (m_LoggingIn || !m_SysUser) return;
    m_LoggingIn = true;
    Image6->setEnabled(false);
    Label4->setEnabled(false);
    // The answer may come after the dialog has been destroyed. The QPointer is null by then, and
    // the callback returns without touching any member.
    QPointer<TFrmLoginDialog> self(this);
    auto done = [self](bool loggedIn) {
        if (!self) return;
        self->Image6->setEnabled(true);
        self->Label4->setEnabled(true);
        self->m_LoggingIn = false;
        if (loggedIn) self->CloseModal(1);
    };
    try {
        m_SysUser->Login(edtUserName->text(), edtPassWord->text(), done);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TFrmLoginDialog::LoginClick", "%s", e.what());
        // If Login throws, the same callback frees the button and the flag, so the user can try
        // again.
        done(false);
    }
}

void TFrmLoginDialog::ExitClick() {
    CloseModal(0);
}

void TFrmLoginDialog::SetImageClick() {
    try {
        // Thrown so that a missing settings dialog is logged and reported by the same handler as
        // one that fails to open.
        if (!m_Settings) throw std::runtime_error("no server-address dialog");
        m_Settings->ShowModal();
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TFrmLoginDialog::SetImageClick", "%s", e.what());
        ShowInfo(GetText(QStringLiteral("OpenFailed"), QStringLiteral("打开设置失败")));
    }
}
