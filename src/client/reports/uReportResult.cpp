/*
 * Asks for an examination result without blocking the caller. ShowModalThen keeps a callback and
 * returns, and an accepted close event hands that callback to the event loop; the caller then
 * reads the text with GetResult. The save button and any other way of closing take the same path,
 * so the callback cannot tell them apart.
 */
#include "uReportResult.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

TReportResultForm::TReportResultForm(QWidget* owner)
    : TClientBaseForm(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("ReportResultForm"));
    resize(420, 220);
    auto* grid = new QGridLayout(this);
    auto* resultLabel = new QLabel(QStringLiteral("检查结果"), this);
    resultLabel->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    auto* memoLabel = new QLabel(QStringLiteral("备注"), this);
    memoLabel->setObjectName(QStringLiteral("Label2"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->clear();
    Button1 = new QPushButton(QStringLiteral("保存"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    grid->addWidget(resultLabel, 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(ComboBox1, 1, 1);
    grid->addWidget(memoLabel, 2, 0, Qt::AlignTop);
    grid->addWidget(Memo1, 2, 1);
    grid->addWidget(Button1, 3, 1, Qt::AlignRight);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    ClientBaseFormCreate();
}

QString TReportResultForm::GetResult() const {
    return Edit1->text();
}

void TReportResultForm::ShowModalThen(std::function<void()> closed) {
    m_Closed = std::move(closed);
    setWindowModality(Qt::ApplicationModal);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The window has no frame, so geometry() is its whole outline and the corner can go
        // straight to move().
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    Edit1->setFocus();
}

void TReportResultForm::closeEvent(QCloseEvent* event) {
    TClientBaseForm::closeEvent(event);
    // A refused close keeps the callback for the next attempt.
    if (!event->isAccepted()) return;
    if (std::function<void()> closed = std::move(m_Closed)) {
        // A moved-from std::function has an unspecified value; clearing it makes sure a second
        // close event finds nothing to run.
        m_Closed = nullptr;
        // Queued so that it runs after the close event is done. Tied to this form, it is dropped
        // if the form is destroyed first.
        QTimer::singleShot(0, this, std::move(closed));
    }
}
