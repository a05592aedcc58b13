#pragma once
// The adapter tab: choose the serial port and the adapter's communication
// mode, sub-monitor number and destination address; apply, query, start the
// adapter or upload its firmware. Each button fills the settings record and
// starts one job thread, which reports into the memos and labels here.
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>

#include "uAdapterProtocol.h"
#include "uAdapterTypes.h"

class AdapterConfigThread;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class TConsoleTexts;

// The serial ports of the computer, as device paths.
using TPortLister = std::function<QStringList()>;
// The firmware file the user picks ("" when cancelled).
using TFileChooser = std::function<QString(QWidget* parent, const QString& title)>;

class TfrmAdapterPage : public QWidget, public IAdapterView {
    Q_OBJECT
public:
    TfrmAdapterPage(TPortLister ports = {}, TFileChooser chooser = {}, const TAdapterTimings& timings = {},
                    QWidget* parent = nullptr);
    ~TfrmAdapterPage() override;

    // Called by the console window when it hosts the page: its texts, the
    // port list (the first port selected) and empty memos.
    void Attach(const TConsoleTexts* texts);
    void FillPorts();

    void RBMode1To4Click();
    void RBMode5Click();
    void EditSubIdChange();
    void btnSetOKClick();
    void btnSetStopClick();
    void btnOpenComClick();
    void btnOpenPortClick();
    void btnStartAdapterClick();
    void StartUpGradeClick();

    // Asks the job to stop and waits at most waitMs; a job still running is
    // deleted once it has finished.
    void StopJob(int waitMs = 100);
    bool HasRunningJob() const;
    const AdapterParamer& Settings() const { return m_Settings; }

    // IAdapterView, on the interface thread.
    void AppendSend(const QString& line) override;
    void AppendRev(const QString& line) override;
    void SetLabel24(const QString& text) override;
    void SetLabel26(const QString& text) override;
    void ShowMode(int mode) override;
    void ShowBaudItem(int item) override;
    void ShowSubId(const QString& text) override;
    void ShowRev(const QString& text) override;

private:
    QString Text(const char* key, const char* defaultText) const;
    bool ReadNumber(QLineEdit* edit, int& value);
    void StartJob(int job);
    // The port check, the stop of the job before, then the job; false without a port.
    bool StartPortJob(int job);
    void ClearLabels();

    TPortLister m_Ports;
    TFileChooser m_Chooser;
    TAdapterTimings m_Timings;
    const TConsoleTexts* m_Texts = nullptr;
    AdapterParamer m_Settings;
    AdapterConfigThread* m_Thread = nullptr;
    std::shared_ptr<std::timed_mutex> m_PortLock = std::make_shared<std::timed_mutex>();

    QComboBox* ComPort = nullptr;
    QRadioButton* RBMode1 = nullptr;
    QRadioButton* RBMode2 = nullptr;
    QRadioButton* RBMode3 = nullptr;
    QRadioButton* RBMode5 = nullptr;
    QRadioButton* RBMode6 = nullptr;
    QComboBox* CBoxKorvan = nullptr;
    QComboBox* ComboBoxSet1 = nullptr;
    QLineEdit* EditSubId = nullptr;
    QLineEdit* EditRev = nullptr;
    QLabel* Label24 = nullptr;
    QLabel* Label26 = nullptr;
    QPushButton* btnSetOK = nullptr;
    QPushButton* btnSetStop = nullptr;
    QPushButton* btnOpenCom = nullptr;
    QPushButton* btnOpenPort = nullptr;
    QPushButton* btnStartAdapter = nullptr;
    QPushButton* StartUpGrade = nullptr;
    QPlainTextEdit* MemoSend = nullptr;
    QPlainTextEdit* MemoRev = nullptr;
    bool m_Clamping = false;
};
