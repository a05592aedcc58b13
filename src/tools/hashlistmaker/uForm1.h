#pragma once
// The update-list maker's window: a memo of what was copied, the job run once
// by a timer shortly after start. Success closes the window; a failure is
// shown in the memo and a box, and the window stays.
#include <QWidget>
#include <memory>
#include <string>

class QPlainTextEdit;
class QTimer;
class TClientDataSet;

namespace hashlistmaker {

class TForm1 : public QWidget {
    Q_OBJECT
public:
    TForm1(std::string ownFolder, std::string backupFolder, QWidget* parent = nullptr);
    ~TForm1() override;

    QPlainTextEdit* Memo1() const { return m_Memo1; }
    QTimer* Timer1() const { return m_Timer1; }
    // Set once the job ran: its error, empty on success.
    bool Done() const { return m_Done; }
    const std::string& Failure() const { return m_Failure; }

private:
    void Timer1Timer();

    std::string m_OwnFolder;
    std::string m_BackupFolder;
    QPlainTextEdit* m_Memo1;
    QTimer* m_Timer1;
    // Part of the window as it always was; the job keeps its own dataset.
    std::unique_ptr<TClientDataSet> m_ClientDataSet1;
    bool m_Done = false;
    std::string m_Failure;
};

}  // namespace hashlistmaker
