#pragma once

#include "uDialogBaseForm.h"

class QLabel;
class QLineEdit;
class TFrmSettingServerIpAndPort;
class TSysUser;

// The login at start: name and password, the server address behind the
// settings button. The caller reads the user's logged-in flag afterwards.
class TFrmLoginDialog : public TDialogBaseForm {
    Q_OBJECT
public:
    TFrmLoginDialog(QWidget* owner, TFrmSettingServerIpAndPort* settings);

    void SetSysUser(TSysUser* user) { m_SysUser = user; }

    QLabel* img1;
    QLabel* Image1;
    QLabel* Label3;
    QLabel* LabelUserName;
    QLineEdit* edtUserName;
    QLabel* LabelPassWord;
    QLineEdit* edtPassWord;
    QLabel* Image6;
    QLabel* Label4;
    QLabel* Image7;
    QLabel* Label5;
    QLabel* SetImage;
    QLabel* Image2;
    QLabel* Image3;
    QLabel* Image4;
    QLabel* Image5;

    void LoginClick();
    void ExitClick();
    void SetImageClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowButtonPicture(QLabel* button, bool hover);

    TFrmSettingServerIpAndPort* m_Settings;
    TSysUser* m_SysUser = nullptr;
    bool m_LoggingIn = false;
};
