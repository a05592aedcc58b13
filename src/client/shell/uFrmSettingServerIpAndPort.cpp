/*
 * Lets the user edit the server's host and port and stores them in the client's ini file. Each
 * showing fills the fields from that file, so edits that were cancelled are not seen again.
 * ButtonOkClick checks the input, writes it, reads it back and only then updates the running
 * configuration and closes an open link. The dialog ends with 1 after a successful change and 0 on
 * cancel; after a failure it stays open for another try.
 */
#include "uFrmSettingServerIpAndPort.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "uClientConfig.h"
#include "uClientFolder.h"
#include "uIniFile.h"
#include "uLog.h"
#include "uMainBaseForm.h"
#include "uSocketClient.h"

TFrmSettingServerIpAndPort::TFrmSettingServerIpAndPort(QWidget* owner, TSocketClient* socketClient)
    : TDialogBaseForm(owner, Qt::Dialog | Qt::FramelessWindowHint), m_SocketClient(socketClient) {
    setWindowTitle(QStringLiteral("设置"));
    setFixedSize(320, 150);
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 320, 150);
    Panel1->setFrameShape(QFrame::Box);
    LabelIp = new QLabel(QStringLiteral("服务器地址："), Panel1);
    LabelIp->setObjectName(QStringLiteral("LabelIp"));
    LabelIp->setGeometry(20, 24, 100, 24);
    IpEdit = new QLineEdit(Panel1);
    IpEdit->setObjectName(QStringLiteral("IpEdit"));
    IpEdit->setGeometry(120, 24, 180, 24);
    LabelPort = new QLabel(QStringLiteral("服务器端口："), Panel1);
    LabelPort->setObjectName(QStringLiteral("LabelPort"));
    LabelPort->setGeometry(20, 60, 100, 24);
    PortEdit = new QLineEdit(Panel1);
    PortEdit->setObjectName(QStringLiteral("PortEdit"));
    PortEdit->setGeometry(120, 60, 180, 24);
    ButtonOk = new QPushButton(QStringLiteral("确定"), Panel1);
    ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    ButtonOk->setGeometry(120, 104, 80, 28);
    ButtonCancel = new QPushButton(QStringLiteral("取消"), Panel1);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setGeometry(220, 104, 80, 28);
    connect(ButtonOk, &QPushButton::clicked, this, &TFrmSettingServerIpAndPort::ButtonOkClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFrmSettingServerIpAndPort::ButtonCancelClick);
    DialogBaseFormCreate();
    // ButtonOkClick asks for the same keys with the same default texts, so a change to one has to
    // be made in both places.
    GetText(QStringLiteral("IpEmpty"), QStringLiteral("ip地址不能为空，请输入."));
    GetText(QStringLiteral("PortEmpty"), QStringLiteral("端口地址不能为空，请输入."));
    GetText(QStringLiteral("SettingFailed"), QStringLiteral("设置失败."));
    GetText(QStringLiteral("SettingSuccess"), QStringLiteral("设置成功."));
    m_FileName = ClientFilePath(QStringLiteral("ClientConfig.ini"));
}

void TFrmSettingServerIpAndPort::showEvent(QShowEvent* event) {
    // Opened anew at each showing, so the fields follow the file's present content. Missing
    // entries show the local host and the default port.
    const TIniFile ini(m_FileName.toStdString());
    IpEdit->setText(QString::fromStdString(ini.ReadString("Connection", "host", "127.0.0.1")));
    PortEdit->setText(QString::number(ini.ReadInteger("Connection", "port", TClientConfig::kDefaultPort)));
    // Centres the dialog over its owner. An owner window at (100, 100) with 800 x 600 has its
    // centre at (499, 399); less the dialog's own (159, 74) this gives (340, 325).
    if (QWidget* owner = parentWidget()) move(owner->geometry().center() - rect().center());
    TDialogBaseForm::showEvent(event);
}

void TFrmSettingServerIpAndPort::keyPressEvent(QKeyEvent* event) {
    // Escape takes the same way as the cancel button, so the dialog closes with result 0.
    if (event->key() == Qt::Key_Escape) {
        ButtonCancelClick();
        return;
    }
    TDialogBaseForm::keyPressEvent(event);
}

void TFrmSettingServerIpAndPort::ButtonCancelClick() {
    CloseModal(0);
}

void TFrmSettingServerIpAndPort::ButtonOkClick() {
    const QString host = IpEdit->text();
    if (host.trimmed().isEmpty()) {
        ShowInfo(GetText(QStringLiteral("IpEmpty"), QStringLiteral("ip地址不能为空，请输入.")));
        return;
    }
    if (PortEdit->text().trimmed().isEmpty()) {
        ShowInfo(GetText(QStringLiteral("PortEmpty"), QStringLiteral("端口地址不能为空，请输入.")));
        return;
    }
    const QString failed = GetText(QStringLiteral("SettingFailed"), QStringLiteral("设置失败."));
    TIniFile ini(m_FileName.toStdString());
    bool isNumber = false;
    // isNumber is false for text such as 80a. 70000 converts without error, which is why the range
    // is tested as well.
    const int port = PortEdit->text().trimmed().toInt(&isNumber);
    try {
        ini.WriteString("Connection", "host", host.toStdString());
        // A port is 16 bits: another number would reach some other port.
        if (!isNumber || port < 1 || port > 65535) {
            ShowInfo(failed);
            return;
        }
        ini.WriteInteger("Connection", "port", port);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TFrmSettingServerIpAndPort::ButtonOkClick", "%s", e.what());
        ShowInfo(failed);
        return;
    }
    // Success is judged by what the file object returns, not by the absence of an exception. Until
    // both values match, the running configuration and the link stay untouched.
    const QString readHost = QString::fromStdString(ini.ReadString("Connection", "host", "127.0.0.1"));
    const int readPort = ini.ReadInteger("Connection", "port", TClientConfig::kDefaultPort);
    if (readHost != host || readPort != port) {
        ShowInfo(failed);
        return;
    }
    // With a parent of another type, or one without a configuration, only the ini file carries the
    // new values.
    if (auto* main = qobject_cast<TMainBaseForm*>(parentWidget()); main && main->m_ClientConfig) {
        main->m_ClientConfig->host = host;
        main->m_ClientConfig->port = port;
    }
    // An open link still runs to the address it was made with, so it is closed once the new one is
    // stored.
    if (m_SocketClient && m_SocketClient->IsConnected()) m_SocketClient->Close();
    CloseModal(1);
    ShowInfo(GetText(QStringLiteral("SettingSuccess"), QStringLiteral("设置成功.")));
}
