/*
 * Routes message and input boxes to one replaceable service and holds the standard service that
 * puts them on the screen. ShowMessageBox and ShowInputBox look the service up at each call, so a
 * replacement takes effect from the next box on. The standard Show answers by itself where there
 * is no screen, opens the box directly on the GUI thread, and from another thread hands it over
 * and blocks. The out-of-memory notice takes the same path, but queued, so the thread that reports
 * it does not wait.
 */
#include "uMessageBoxService.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <mutex>

#include "uLanguageTable.h"
#include "uLog.h"
#include "uMemPool.h"

namespace {

TMessageBoxService g_StandardBoxService;
// Null stands for g_StandardBoxService. Atomic, because boxes are also asked for from threads
// other than the GUI thread.
std::atomic<IMessageBoxService*> g_BoxService{nullptr};

bool BoxPlatformHasNoScreen() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

// The answer when no user picks one: the default button, else the lowest button bit in the set.
// With Yes|No and no default the loop starts at Ok and stops at Yes; an empty set gives NoButton.
QMessageBox::StandardButton BoxFallbackAnswer(QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton) {
    if (defaultButton != QMessageBox::NoButton) return defaultButton;
    for (unsigned bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (buttons.testFlag(static_cast<QMessageBox::StandardButton>(bit)))
            return static_cast<QMessageBox::StandardButton>(bit);
    }
    return QMessageBox::NoButton;
}

QMessageBox::StandardButton ShowBoxOnThisThread(QWidget* owner, const QString& caption, const QString& text,
                                                QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton, int timeoutMs) {
    QMessageBox box(icon, caption, text, buttons, owner);
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    if (timeoutMs > 0) {
        const QMessageBox::StandardButton closing = BoxFallbackAnswer(buttons, defaultButton);
        // The box is the timer's context object, so when the user closes it first, the pending
        // call dies with it and the lambda never touches a destroyed box.
        QTimer::singleShot(timeoutMs, &box, [&box, closing] { box.done(closing); });
    }
    if (!owner) {
        box.setWindowModality(Qt::ApplicationModal);
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

class TMemoryNoticeBox : public IMemoryNotice {
public:
    void ShowMemoryNotEnough() override {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        bool expected = false;
        if (!m_Open.compare_exchange_strong(expected, true)) return;  // one box at a time
        // Queued even when the caller is on the GUI thread, so the box never opens inside the
        // caller's own stack.
        QMetaObject::invokeMethod(
            app,
            [this] {
                const QString boxCaption = QString::fromUtf8(TMemoryNotEnoughText::kCaption);
                const QString boxText = TLanguageTable::GetInstance()->GetLanguageText(
                    QString::fromLatin1(TMemoryNotEnoughText::kFormKey),
                    QString::fromLatin1(TMemoryNotEnoughText::kControlKey),
                    QString::fromUtf8(TMemoryNotEnoughText::kText));
                ShowMessageBox(nullptr, boxCaption, boxText, QMessageBox::NoIcon,
                               QMessageBox::Ok | QMessageBox::Cancel);
                // Cleared only once the box has closed; until then further notices return at the
                // exchange above.
                m_Open.store(false);
            },
            Qt::QueuedConnection);
    }

private:
    std::atomic<bool> m_Open{false};
};

}  // namespace

QMessageBox::StandardButton TMessageBoxService::Show(QWidget* owner, const QString& caption,
                                                     const QString& text, QMessageBox::Icon icon,
                                                     QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton defaultButton, int timeoutMs) {
    // A plain QCoreApplication cannot show widgets, and without a screen a modal box would wait
    // for ever.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || BoxPlatformHasNoScreen()) {
        KV_LOG_WARN("TMessageBoxService::Show", "no screen for the box \"%s\": %s",
                    caption.toUtf8().constData(), text.toUtf8().constData());
        return BoxFallbackAnswer(buttons, defaultButton);
    }
    QApplication* app = qApp;
    if (QThread::currentThread() == app->thread())
        return ShowBoxOnThisThread(owner, caption, text, icon, buttons, defaultButton, timeoutMs);
    // Widgets live on the GUI thread: show it there and wait, as a box would.
    QPointer<QWidget> guardedOwner(owner);
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    // The captures by reference hold because this thread stays blocked until the lambda has run.
    // The GUI thread must not come here, since a blocking call to its own thread would deadlock;
    // the branch above takes it. The caller must hold no lock that the GUI thread needs to get
    // back to its event loop.
    QMetaObject::invokeMethod(
        app,
        [&] {
            answer = ShowBoxOnThisThread(guardedOwner.data(), caption, text, icon, buttons, defaultButton,
                                         timeoutMs);
        },
        Qt::BlockingQueuedConnection);
    return answer;
}

bool TMessageBoxService::InputBox(QWidget* owner, const QString& caption, const QString& prompt,
                                  QString& value) {
    // Unlike Show, a call from another thread is not handed over but cancelled.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || BoxPlatformHasNoScreen() ||
        QThread::currentThread() != qApp->thread()) {
        KV_LOG_WARN("TMessageBoxService::InputBox", "no screen for the input box \"%s\"",
                    caption.toUtf8().constData());
        return false;
    }
    bool ok = false;
    const QString answer = QInputDialog::getText(owner, caption, prompt, QLineEdit::Normal, value, &ok);
    // On cancel the caller's default text stays untouched.
    if (ok) value = answer;
    return ok;
}

IMessageBoxService* GetMessageBoxService() {
    // Loaded once, so that a swap between the test and the return cannot yield null.
    IMessageBoxService* service = g_BoxService.load();
    return service ? service : &g_StandardBoxService;
}

void SetMessageBoxService(IMessageBoxService* service) {
    g_BoxService.store(service);
}

QMessageBox::StandardButton ShowMessageBox(QWidget* owner, const QString& caption, const QString& text,
                                           QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton, int timeoutMs) {
    return GetMessageBoxService()->Show(owner, caption, text, icon, buttons, defaultButton, timeoutMs);
}

void InstallMemoryNoticeBox() {
    static TMemoryNoticeBox notice;
    static std::once_flag once;
    std::call_once(once, [] { SetMemoryNotice(&notice); });
}

bool ShowInputBox(QWidget* owner, const QString& caption, const QString& prompt, QString& value) {
    return GetMessageBoxService()->InputBox(owner, caption, prompt, value);
}
