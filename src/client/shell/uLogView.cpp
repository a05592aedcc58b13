#include "uLogView.h"

#include <QMetaObject>
#include <QPlainTextEdit>
#include <QString>

TLogView::TLogView(QPlainTextEdit* view) : m_View(view) {
    m_View->setMaximumBlockCount(kMaxLines);
}

TLogView::~TLogView() {
    Attach(false);
}

void TLogView::Attach(bool on) {
    if (on == m_Attached) return;
    // Once this returns no thread is inside LogLine any more.
    TLog::GetInstance()->SetSink(on ? this : nullptr);
    m_Attached = on;
}

void TLogView::LogLine(std::string_view line) {
    // Any thread, under the logger's lock: the line is queued to the view's thread.
    const QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    QPlainTextEdit* view = m_View;
    QMetaObject::invokeMethod(view, [view, text] { view->appendPlainText(text); }, Qt::QueuedConnection);
}
