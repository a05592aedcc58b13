#pragma once
// The server's window: a thin view on the running engine behind a tray
// icon. It shows the beds, the clients and the connections, edits the
// server's settings and the restart schedule, switches data forwarding and
// runs statements on the read-only account. Everything here runs on the
// main thread; the engine hands every window message on after it has
// handled it (OnEngineMessage).
#include <QString>
#include <functional>
#include <map>
#include <memory>

#include "uCommonBaseForm.h"
#include "uRestartSettings.h"
#include "uServerEngine.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSystemTrayIcon;
class QTabWidget;
class QTableView;
class QTimeEdit;
class QToolButton;
class QVBoxLayout;
class TClientDataSet;
class TDataSetTableModel;
class TFramBedStatus;

class TfrmServerMain : public TCommonBaseForm, public IServerEngineView {
    Q_OBJECT
public:
    // noTray: start shown without a tray icon (also when the desktop has no tray).
    explicit TfrmServerMain(TServerEngine& engine, bool noTray = false);
    ~TfrmServerMain() override;

    // IServerEngineView
    void OnEngineMessage(const TMessage& message) override;
    void OnWebStatusChanged(const TWebStatus& status) override;

    // The stop command and the close question.
    void tbCloseClick();
    void tbStartClick();
    bool FormCloseQuery();
    // The page control and its pages' refreshes.
    void RzPageControl1Change(int index);
    void RzToolButton4Click();  // bed list
    void RzToolButton1Click();  // client list
    void RzToolButton3Click();  // log page
    void RzToolButton5Click();  // SQL page
    void BtnTransDataClick();
    void Button1Click();
    // Settings pages.
    void ShowRestartSettings();
    void btnSaveClick();
    void ButtonSaveClick();
    void btnSaveHISSetClick();
    void cbbLogLevelChange(int index);
    void cbbRecoveryChange();
    void RefreshWebLabels();
    void chkConditionClick();
    void chkCircleClick();
    void PopShow();

    // The SQL page's password question; tests answer it. False: cancelled.
    using TPasswordPrompt =
        std::function<bool(QWidget* owner, const QString& caption, const QString& prompt, QString& answer)>;
    void SetPasswordPrompt(TPasswordPrompt prompt) { m_PasswordPrompt = std::move(prompt); }

    TFramBedStatus* BedFrame(int bed) const;
    int FrameCount() const { return static_cast<int>(m_Frames.size()); }
    QTabWidget* PageControl() const { return m_Pages; }
    QSystemTrayIcon* TrayIcon() const { return m_Tray; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildStatusPage();
    void BuildBedListPage();
    void BuildClientListPage();
    void BuildLogPage();
    void BuildEngineeringPage();
    void BuildSqlPage();
    void BuildBackupPage();
    void BuildRestartPage();
    void BuildOtherSettingsPage();
    void BuildTray();
    void FormCreate();
    void LoadSettingsPages();

    void AddBedFrame(int bed);
    void MyOnOffLine(const TMessage& message);
    void OnConnectionCount(const TMessage& message);
    void ClampRestartEdit(QLineEdit* edit, int low, int high);

    TServerEngine& m_Engine;
    bool m_NoTray = false;
    bool m_Closing = false;

    // Texts taken at creation.
    QString m_BedTotal, m_BedNo, m_IPAdress, m_HostName, m_ClinetCount, m_ControlCount, m_CloseText;

    QTabWidget* m_Pages = nullptr;
    // Status page.
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *MQState = nullptr, *webState = nullptr,
           *remoteDocCount = nullptr, *LabelVersion = nullptr;
    QToolButton *tbStart = nullptr, *tbClose = nullptr;
    // Bed list.
    QScrollArea* BedStatusBox = nullptr;
    QVBoxLayout* m_FrameColumn = nullptr;
    std::map<int, TFramBedStatus*> m_Frames;
    // Client list and log.
    QListWidget* ClientList = nullptr;
    QPlainTextEdit* LogMemo = nullptr;
    // Engineering page.
    QLineEdit *EditAddress = nullptr, *EditPort = nullptr;
    QPushButton* BtnTransData = nullptr;
    int m_TransTag = 0;
    QLineEdit *EditServerNo = nullptr, *EditWebIP = nullptr, *EditWebPort = nullptr;
    QComboBox *cbbLogLevel = nullptr, *cbbRecovery = nullptr;
    // SQL page.
    QPlainTextEdit* MemoExecSql = nullptr;
    QLineEdit* Edit1 = nullptr;
    QTableView* DBGrid1 = nullptr;
    std::unique_ptr<TClientDataSet> ClientDataSetExecSql;
    TDataSetTableModel* m_GridModel = nullptr;
    bool m_SqlUnlocked = false;
    TPasswordPrompt m_PasswordPrompt;
    // Restart page.
    QCheckBox *chkCondition = nullptr, *chkCircle = nullptr, *chkConReStartSys = nullptr,
              *chkRestartSysCir = nullptr;
    QGroupBox *rzgrpbxCondition = nullptr, *rzgrpbxCircle = nullptr;
    QLineEdit *edtInterval = nullptr, *edtcondition = nullptr, *edtCircle = nullptr,
              *edtIntvalRestartSys = nullptr, *edtReStartSysCon = nullptr, *edtRestartSysCir = nullptr;
    QTimeEdit *rzdtmpckr1 = nullptr, *RzDateTimePicker1 = nullptr;
    // Other settings.
    QCheckBox *cbQNVHISAutoRequestData = nullptr, *cbQNVAutoRequestData = nullptr,
              *cbQNVHISReportPost = nullptr, *cbHISListAutoRequestData = nullptr;

    QSystemTrayIcon* m_Tray = nullptr;
    QMenu* popupMenu = nullptr;
};
