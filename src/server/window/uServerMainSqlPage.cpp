// The SQL page (statements typed at the server, run on the read-only
// account) and the data forwarding switch of the engineering page.
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "uClientDataSet.h"
#include "uDataBasePool.h"
#include "uDataSetTableModel.h"
#include "uDbDataSet.h"
#include "uIniFile.h"
#include "uLog.h"
#include "uServerConfig.h"
#include "uServerMainForm.h"

namespace {

// Asks with the typed characters hidden. The return value, not the text, tells OK from Cancel: an
// empty answer with true means OK was pressed on an empty box.
bool SqlPageAskPassword(QWidget* owner, const QString& caption, const QString& prompt, QString& answer) {
    bool ok = false;
    answer = QInputDialog::getText(owner, caption, prompt, QLineEdit::Password, QString(), &ok);
    return ok;
}

}  // namespace

// Must run before RzToolButton5Click can be called, because the handler uses Edit1, MemoExecSql,
// the dataset, the model and the prompt without testing that they were built. The widgets are
// children of the page and die with it; the model is a child of the main window.
void TfrmServerMain::BuildSqlPage() {
    auto* page = new QWidget(m_Pages);
    page->setObjectName(QStringLiteral("TabSheet1"));
    m_Pages->addTab(page, QStringLiteral("执行命令"));
    auto* v = new QVBoxLayout(page);
    auto* run = new QToolButton(page);
    run->setObjectName(QStringLiteral("RzToolButton5"));
    run->setText(QStringLiteral("执行命令"));
    connect(run, &QToolButton::clicked, this, &TfrmServerMain::RzToolButton5Click);
    v->addWidget(run, 0, Qt::AlignLeft);
    MemoExecSql = new QPlainTextEdit(page);
    MemoExecSql->setObjectName(QStringLiteral("MemoExecSql"));
    MemoExecSql->setMaximumHeight(110);
    v->addWidget(MemoExecSql);
    Edit1 = new QLineEdit(page);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setReadOnly(true);
    v->addWidget(Edit1);
    // Owned here by a unique_ptr; the click handler passes the grid model only a raw pointer.
    ClientDataSetExecSql = std::make_unique<TClientDataSet>();
    ClientDataSetExecSql->SetName(QStringLiteral("ClientDataSetExecSql"));
    m_GridModel = new TDataSetTableModel({}, this);
    m_GridModel->SetReadOnly(true);
    DBGrid1 = new QTableView(page);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(m_GridModel);
    // No key or click opens a cell editor, so the grid only displays what a statement returned.
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Stretch 1 gives the grid the spare height, while the memo above stays capped at 110 pixels.
    v->addWidget(DBGrid1, 1);
    // The click handler calls the prompt through this member, so another function of the same
    // signature can take its place.
    m_PasswordPrompt = SqlPageAskPassword;
}

// Clears the old result, asks for the password while the page is locked, runs the memo's text and
// shows either rows or an error. Clearing comes first so that a refused password or a failed
// statement never leaves earlier rows on view.
void TfrmServerMain::RzToolButton5Click() {
    Edit1->clear();
    ClientDataSetExecSql->Close();
    m_GridModel->Clear();
    // One accepted password unlocks the page for later clicks, as nothing in this handler sets the
    // flag back. While it is locked, each click looks up the setting and asks again.
    if (!m_SqlUnlocked) {
        // No built-in password: an empty setting keeps the page locked.
        const std::string password =
            TIniFile(m_Engine.Config().IniPath()).ReadString("System", "SqlPagePassword", "");
        QString answer;
        const bool given =
            m_PasswordPrompt && m_PasswordPrompt(this, QStringLiteral("Input Box"),
                                                 QStringLiteral("Please input the password:"), answer);
        // With an empty setting, pressing OK on an empty box would compare "" with "" and match;
        // the test for an empty password refuses that case. A prompt that is unset or cancelled
        // leaves given false.
        if (given && !password.empty() && answer.toStdString() == password) m_SqlUnlocked = true;
        if (!m_SqlUnlocked) {
            KV_LOG_WARN("TfrmServerMain::RzToolButton5Click", "SQL page: the password was not accepted");
            ShowInfo(QStringLiteral("The password is not valid."));
            return;
        }
    }
    const std::string sql = MemoExecSql->toPlainText().toStdString();
    TDbStatus st;
    if (TDataBasePool* pool = m_Engine.ReadOnlyPool()) {
        // The connection lives only inside this block and is given up before the result is shown.
        // If none could be had, conn.Why() supplies the status, so that case and a failed
        // statement take the same error path below.
        TPooledConnection conn(*pool);
        st = conn ? QueryDataSet(*conn.Get(), sql, *ClientDataSetExecSql) : conn.Why();
    }
    if (!st) {
        // Falls back to Describe() when the message is empty, because the last step takes an empty
        // Edit1 as success and would write "OK..." over a failure.
        Edit1->setText(QString::fromStdString(st.Message().empty() ? st.Describe() : st.Message()));
        KV_LOG_WARN("TfrmServerMain::RzToolButton5Click", "statement failed: %s", st.Describe().c_str());
    } else {
        // Loaded on success only; after a failure the grid stays as empty as the start of the
        // handler left it.
        m_GridModel->Load(ClientDataSetExecSql.get());
    }
    if (Edit1->text().isEmpty()) Edit1->setText(QStringLiteral("OK..."));
}

// One button for both directions: m_TransTag is 1 while forwarding is switched on, and the caption
// names what the next click will do.
void TfrmServerMain::BtnTransDataClick() {
    if (m_TransTag == 1) {
        m_TransTag = 0;
        m_Engine.Forwarding().StopForwarding();
        BtnTransData->setText(GetText(QStringLiteral("BtnTransData"), QStringLiteral("转发数据")));
        return;
    }
    // The port is read before anything changes: a wrong one leaves forwarding off.
    bool ok = false;
    // Spaces around the number are accepted, so " 8080 " gives 8080. Empty text, letters or a
    // number too large for an int clear ok; 65536 converts but fails the range test, and 0 passes
    // it.
    const int port = EditPort->text().trimmed().toInt(&ok);
    if (!ok || port < 0 || port > 65535) {
        ShowError(QStringLiteral("'%1' is not a valid integer value").arg(EditPort->text()));
        return;
    }
    // Set before the start is tried and kept if that fails, so the next click takes the stop
    // branch either way.
    m_TransTag = 1;
    std::string why;
    if (!m_Engine.Forwarding().StartForwarding(EditAddress->text().trimmed().toStdString(), port, &why))
        KV_LOG_WARN("TfrmServerMain::BtnTransDataClick", "forwarding to %s:%d: %s",
                    EditAddress->text().toStdString().c_str(), port, why.c_str());
    // Forwarding is on from the operator's view, connected or not; a second click turns it off.
    BtnTransData->setText(GetText(QStringLiteral("BtnTransData1"), QStringLiteral("停止转发")));
}
