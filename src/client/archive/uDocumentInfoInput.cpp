// The editor's input helpers: the birth-date parts and weeks, the keys, the
// change test and the form's show.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>

#include "uClientDataSet.h"
#include "uDocumentInfo.h"
#include "uDocumentInfoFields.h"

// Wires the edits to handlers that check typing as it happens and compares the form with the
// values it was loaded with. Full birth parts pass focus on from year to month to day, and a wrong
// month or day is cleared with a message. The event filter sees the keys of the number fields
// before the fields do. TimerStopMonitor is created here, so this must run before showEvent, which
// starts or stops it.
void TFrmDocumentInfo::ConnectInputHelpers() {
    connect(edBirthY, &QLineEdit::textChanged, this, &TFrmDocumentInfo::edBirthYChange);
    connect(edBirthM, &QLineEdit::textChanged, this, &TFrmDocumentInfo::edBirthMChange);
    connect(edBirthD, &QLineEdit::textChanged, this, &TFrmDocumentInfo::edBirthDChange);
    connect(SpinEdit1, &QSpinBox::valueChanged, this, &TFrmDocumentInfo::SpinEdit1Change);
    TimerStopMonitor = new QTimer(this);
    TimerStopMonitor->setObjectName(QStringLiteral("TimerStopMonitor"));
    TimerStopMonitor->setInterval(800);
    connect(TimerStopMonitor, &QTimer::timeout, this, &TFrmDocumentInfo::TimerStopMonitorTimer);
    // Only digits and Backspace reach these.
    for (QWidget* w : std::initializer_list<QWidget*>{SpinEdit1, DBEdit3, edBirthday}) w->installEventFilter(this);
    if (QLineEdit* inner = SpinEdit1->findChild<QLineEdit*>()) inner->installEventFilter(this);
    if (QLineEdit* inner = edBirthday->findChild<QLineEdit*>()) inner->installEventFilter(this);
}

void TFrmDocumentInfo::edBirthYChange() {
    if (edBirthY->text().size() == 4) edBirthM->setFocus();
}

// Waits for two characters, so January is typed as 01. "13" is cleared, and so is "ab", since
// toInt gives 0 for it. The clear() fires textChanged again, but that nested call returns at the
// length test.
void TFrmDocumentInfo::edBirthMChange() {
    if (edBirthM->text().size() != 2) return;
    const int month = edBirthM->text().toInt();
    if (month < 1 || month > 12) {
        edBirthM->clear();
        ShowInfo(GetText(QStringLiteral("MonthNotCorrect"), QStringLiteral("输入月份不正确")));
        return;
    }
    edBirthD->setFocus();
}

void TFrmDocumentInfo::edBirthDChange() {
    if (edBirthD->text().size() != 2) return;
    if (BirthDayFits(edBirthY->text(), edBirthM->text(), edBirthD->text().toInt())) return;
    edBirthD->clear();
    ShowInfo(GetText(QStringLiteral("DayNotCorrect"), QStringLiteral("输入日期不正确")));
}

void TFrmDocumentInfo::SpinEdit1Change() {
    if (SpinEdit1->value() > SpinEdit1->maximum()) SpinEdit1->setValue(SpinEdit1->maximum());
}

// Gestation is compared as one string, the spin value followed by the combo text, so
// m_PreGestation must be built in the same order. An exception counts as unchanged.
bool TFrmDocumentInfo::IsPatientInfoChanged() {
    try {
        return edName->text() != m_PreName || edBirthday->value() != m_PreAge ||
               QString::number(SpinEdit1->value()) + ComboBox3->currentText() != m_PreGestation;
    } catch (...) {
        return false;
    }
}

bool TFrmDocumentInfo::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool digitsOnly = watched == DBEdit3 || watched == SpinEdit1 || watched == edBirthday ||
                                (watched->parent() == SpinEdit1 || watched->parent() == edBirthday);
        // Arrow keys carry no text and Backspace carries a control character, so neither is
        // printable and both pass on to the field.
        const QString text = key->text();
        if (digitsOnly && !text.isEmpty() && text.at(0).isPrint() && !(text.at(0) >= u'0' && text.at(0) <= u'9'))
            return true;  // swallowed
    }
    return TClientBaseForm::eventFilter(watched, event);
}

void TFrmDocumentInfo::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        focusNextChild();
        return;
    }
    TClientBaseForm::keyPressEvent(event);
}

void TFrmDocumentInfo::showEvent(QShowEvent* event) {
    TClientBaseForm::showEvent(event);
    m_CdsDicEvent->Close();
    (void)RequestDocInfoTable(16);  // logged when not sent
    m_Modifying = false;
    // Zero minutes means monitoring without a time limit, so there is nothing to count down and
    // the label stays hidden.
    const bool countdown = AutoStopMinutes->value() != 0;
    LabelStopMonitor->setVisible(countdown);
    if (countdown)
        TimerStopMonitor->start();
    else
        TimerStopMonitor->stop();
}
