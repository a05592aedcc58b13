#pragma once

#include "uDialogBaseForm.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TSocketClient;

// Edits the server address in ClientConfig.ini; on success the link connects
// to the new address.
class TFrmSettingServerIpAndPort : public TDialogBaseForm {
    Q_OBJECT
public:
    TFrmSettingServerIpAndPort(QWidget* owner, TSocketClient* socketClient);

    QFrame* Panel1;
    QLabel* LabelIp;
    QLineEdit* IpEdit;
    QLabel* LabelPort;
    QLineEdit* PortEdit;
    QPushButton* ButtonOk;
    QPushButton* ButtonCancel;

    void ButtonOkClick();
    void ButtonCancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TSocketClient* m_SocketClient;
    QString m_FileName;
};
