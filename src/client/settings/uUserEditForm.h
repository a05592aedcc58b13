#pragma once
// The dialog "用户编辑": adds a user or edits the current user of the
// administration form, writing straight into its users dataset, and closes
// only once the server has saved the users table. A password goes into the
// row only as its digest (the form the login checks); in edit mode the boxes
// hold a placeholder, and a kept placeholder leaves the stored digest alone.
#include <QString>

#include "uDialogBaseForm.h"
#include "uMD5.h"

class QLineEdit;
class QPushButton;
class TDBCheckBox;
class TDBEdit;
class TDBLookupComboBox;
class TFrmUserManager;
class TKVImagePanel;

class TFrmUserEdit : public TDialogBaseForm {
    Q_OBJECT
public:
    // Eight line feeds: no password anyone types.
    static const QString& PasswordPlaceholder();

    explicit TFrmUserEdit(TFrmUserManager* owner);
    ~TFrmUserEdit() override;

    TKVImagePanel* img1 = nullptr;
    TDBEdit* DBEdit1 = nullptr;  // user_name
    TDBEdit* DBEdit4 = nullptr;  // emp_name
    TDBEdit* DBEdit2 = nullptr;  // emp_code
    QLineEdit* Edit2 = nullptr;  // the password
    QLineEdit* Edit1 = nullptr;  // the password again
    TDBLookupComboBox* dblkcbb1 = nullptr;  // role_id
    TDBCheckBox* DBCheckBox1 = nullptr;     // deleted: ticked "0"
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

    void FormShow();
    void btnOkClick();
    void btnCancelClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void RegisterTexts();

    TFrmUserManager* m_Owner;
    TMD5 m_MD5;
};
