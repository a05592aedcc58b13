#include "uModalLoop.h"

#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

namespace {

// Ends the loop once its form is no longer shown: a hide of its own, a close
// (which hides it) or the hide of a window it sits in.
class THideWatch : public QObject {
public:
    THideWatch(QWidget* form, QEventLoop* loop) : m_Form(form), m_Loop(loop) { form->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_Form && event->type() == QEvent::Hide && !m_Form->isVisible()) m_Loop->quit();
        return false;
    }

private:
    QWidget* m_Form;
    QEventLoop* m_Loop;
};

}  // namespace

bool RunModal(QWidget* form) {
    QPointer<QWidget> self(form);
    form->setWindowModality(Qt::ApplicationModal);
    form->show();
    // A form that closed while it was being shown ends at once.
    if (!self || !form->isVisible()) return !self.isNull();
    QEventLoop loop;
    THideWatch watch(form, &loop);
    QObject::connect(form, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::DialogExec);
    return !self.isNull();
}
