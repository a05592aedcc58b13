#pragma once
// Acting on the modal dialogs of the user administration form: the test
// arms a poll that finds the dialog once it is shown and acts on it inside
// its modal wait.
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

namespace kvtest {

template <class TDialog>
void WhenShown(std::function<void(TDialog*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<TDialog*>(w);
            if (!dialog || !dialog->isVisible()) continue;
            timer->stop();
            timer->deleteLater();
            act(dialog);
            return;
        }
    });
    timer->start();
}

}  // namespace kvtest
