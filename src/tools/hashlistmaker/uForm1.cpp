/*
 * Runs the update-list job once from a timer tick, on the window's own thread, and turns its
 * callbacks into memo lines and event handling. The outcome is kept in m_Failure, which the
 * program reads for its exit code after the window has closed.
 */
#include "uForm1.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "uClientDataSet.h"
#include "uHashListJob.h"
#include "uMessageBoxService.h"

namespace hashlistmaker {

TForm1::TForm1(std::string ownFolder, std::string backupFolder, QWidget* parent)
    : QWidget(parent),
      m_OwnFolder(std::move(ownFolder)),
      m_BackupFolder(std::move(backupFolder)),
      m_Memo1(new QPlainTextEdit(this)),
      m_Timer1(new QTimer(this)),
      m_ClientDataSet1(std::make_unique<TClientDataSet>()) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(kHashListMakerName));
    m_Memo1->setObjectName(QStringLiteral("Memo1"));
    m_Memo1->setReadOnly(true);
    m_Memo1->setPlainText(QStringLiteral("Memo1"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_Memo1);
    resize(520, 320);
    m_Timer1->setObjectName(QStringLiteral("Timer1"));
    m_Timer1->setInterval(100);
    connect(m_Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    // The tick needs a running event loop, so the job begins only after the constructor has
    // returned and app.exec() runs.
    m_Timer1->start();
}

TForm1::~TForm1() = default;

void TForm1::Timer1Timer() {
    // Stopped before the job starts: Progress below handles pending events, and another timeout
    // among them would start a second job inside the first.
    m_Timer1->stop();
    THashListJobOptions options;
    options.OwnFolder = m_OwnFolder;
    options.BackupFolder = m_BackupFolder;
    options.MemoLine = [this](const std::string& line) {
        m_Memo1->appendPlainText(QString::fromStdString(line));
    };
    // Lets the memo repaint during the job while key and mouse input waits until it is over.
    options.Progress = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    m_Failure = THashListJob(std::move(options)).Run();
    m_Done = true;
    if (m_Failure.empty()) {
        close();
        return;
    }
    const QString text = QString::fromStdString(m_Failure);
    m_Memo1->appendPlainText(text);
    ShowMessageBox(this, QString::fromLatin1(kHashListMakerName), text, QMessageBox::Critical);
}

}  // namespace hashlistmaker
