/*
 * Edits the owner's current user row through data-bound boxes, while the two password boxes are
 * plain edits that are compared and digested by hand. Showing the dialog loads the boxes from the
 * row; OK puts a changed password into the row and asks the owner to save, and a positive answer
 * closes the dialog. Cancel undoes the open edit or the added row and requests the table again.
 * The owner's m_EditMode must be set before showing: 1 for an added row, 2 for an existing one.
 */
#include "uUserEditForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <exception>

#include "KVImagePanel.h"
#include "uDialogTitleBar.h"
#include "uClientDataSet.h"
#include "uDBControls.h"
#include "uLog.h"
#include "uUserManager.h"

const QString& TFrmUserEdit::PasswordPlaceholder() {
    static const QString placeholder(8, QChar(10));
    return placeholder;
}

TFrmUserEdit::TFrmUserEdit(TFrmUserManager* owner)
    : TDialogBaseForm(owner, Qt::Dialog | Qt::FramelessWindowHint), m_Owner(owner) {
    setObjectName(QStringLiteral("FrmUserEdit"));
    setWindowTitle(QStringLiteral("用户编辑"));
    setFixedSize(460, 280);
    RegisterTexts();

    img1 = MakeDialogTitleBar(this, 460, QStringLiteral("用户编辑"));

    // The bound controls get functions, not dataset pointers, so they ask the owner for its
    // dataset whenever they call them. The owner must outlive the dialog.
    const TDataSetSource users = [owner] { return owner->CdsUser(); };
    const TDataSetSource roles = [owner] { return owner->CdsRole(); };
    auto label = [this](const char* text, int left, int top) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setGeometry(left, top, 80, 24);
    };
    auto place = [](QWidget* w, const char* name, int left, int top) {
        w->setObjectName(QString::fromLatin1(name));
        w->setGeometry(left, top, 130, 24);
    };
    label("账      号：", 20, 50);
    place(DBEdit1 = new TDBEdit(users, QStringLiteral("user_name"), this), "DBEdit1", 100, 50);
    label("姓       名：", 240, 50);
    place(DBEdit4 = new TDBEdit(users, QStringLiteral("emp_name"), this), "DBEdit4", 310, 50);
    label("密      码：", 20, 90);
    place(Edit2 = new QLineEdit(this), "Edit2", 100, 90);
    label("工       号：", 240, 90);
    place(DBEdit2 = new TDBEdit(users, QStringLiteral("emp_code"), this), "DBEdit2", 310, 90);
    label("重复密码：", 20, 130);
    place(Edit1 = new QLineEdit(this), "Edit1", 100, 130);
    label("角       色：", 240, 130);
    place(dblkcbb1 = new TDBLookupComboBox(users, QStringLiteral("role_id"), roles, QStringLiteral("sys_id"),
                                           QStringLiteral("name"), this),
          "dblkcbb1", 310, 130);
    label("可用标记：", 20, 170);
    // The column is inverted for the user: ticked stores "0", not deleted, and unticked stores
    // "1".
    place(DBCheckBox1 = new TDBCheckBox(users, QStringLiteral("deleted"), QStringLiteral("0"), QStringLiteral("1"),
                                        QStringLiteral("可用状态"), this),
          "DBCheckBox1", 100, 170);
    for (QLineEdit* box : {Edit2, Edit1}) {
        box->setEchoMode(QLineEdit::Password);
        box->setContextMenuPolicy(Qt::NoContextMenu);  // no copying the password out
    }
    btnOk = new QPushButton(QStringLiteral("确定"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setGeometry(260, 230, 80, 28);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(356, 230, 80, 28);
    connect(btnOk, &QPushButton::clicked, this, &TFrmUserEdit::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TFrmUserEdit::btnCancelClick);
    if (QWidget* main = owner ? owner->window() : nullptr) move(main->geometry().center() - rect().center());
    DialogBaseFormCreate();
}

TFrmUserEdit::~TFrmUserEdit() {
    // The boxes' texts go with the dialog.
    Edit2->clear();
    Edit1->clear();
}

void TFrmUserEdit::RegisterTexts() {
    GetText(QStringLiteral("PassWordError"), QStringLiteral("两次密码输入不一致，请重新输入！"));
    GetText(QStringLiteral("SaveFailure"), QStringLiteral("保存失败"));
}

void TFrmUserEdit::showEvent(QShowEvent* event) {
    TDialogBaseForm::showEvent(event);
    FormShow();
}

void TFrmUserEdit::FormShow() {
    for (TDBEdit* edit : {DBEdit1, DBEdit4, DBEdit2}) edit->Refresh();
    dblkcbb1->Refresh();
    DBCheckBox1->Refresh();
    // Both boxes get the same placeholder, so an untouched pair passes the equality test in
    // btnOkClick and is then recognised as no change. In mode 1 nothing is filled in.
    if (m_Owner->m_EditMode == 2) {
        Edit2->setText(PasswordPlaceholder());
        Edit1->setText(Edit2->text());
    }
}

void TFrmUserEdit::btnOkClick() {
    if (Edit2->text() != Edit1->text()) {
        ShowInfo(GetText(QStringLiteral("PassWordError"), QStringLiteral("两次密码输入不一致，请重新输入！")));
        return;
    }
    if (Edit2->text() != PasswordPlaceholder()) {
        try {
            TField* password = EditableField([this] { return m_Owner->CdsUser(); }, QStringLiteral("pass_word"));
            if (!password) return;
            // The text goes in as UTF-16; feeding it in another encoding would give a different
            // digest for the same password.
            password->SetAsString(QString::fromStdString(TMD5::GetMD5Code(Edit2->text().toStdU16String())));
        } catch (const std::exception& e) {
            KV_LOG_WARN("TFrmUserEdit::btnOkClick", "password not taken: %s", e.what());
            ShowInfo(GetText(QStringLiteral("SaveFailure"), QStringLiteral("保存失败")));
            return;
        }
    }
    // The answer can come after the dialog is gone, for instance after Cancel. The guarded pointer
    // is null then, and the callback does nothing. A failed save leaves the dialog open with the
    // typed values.
    QPointer<TFrmUserEdit> self(this);
    m_Owner->SaveUsers([self](bool saved) {
        if (saved && self) self->CloseModal(1);
    });
}

void TFrmUserEdit::btnCancelClick() {
    TClientDataSet* users = m_Owner->CdsUser();
    try {
        // An open edit or insert is undone with Cancel alone. A row that was already posted is no
        // longer in those states, so in mode 1 it is recognised by its usInserted status and
        // deleted. In every case the request below fetches the table anew.
        if (users->State() == dsEdit || users->State() == dsInsert)
            users->Cancel();
        else if (m_Owner->m_EditMode == 1 && users->Active() && !users->IsEmpty() &&
                 users->UpdateStatus() == usInserted)
            users->Delete();  // added here and numbered meanwhile: the typed row goes too
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmUserEdit::btnCancelClick", "edit not cancelled: %s", e.what());
    }
    m_Owner->RequestTable(TFrmUserManager::kUsers);
    CloseModal(2);
}
