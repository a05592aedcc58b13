/*
 * Drives the report maintenance window from a test as a user would, through its actions, pages and
 * dialogs. SetUp starts server and client, opens the window and starts a timer that answers
 * parameter dialogs; the helpers then trigger an action and pump events until its result shows or
 * 15 seconds pass. Tests usually call New or Open first, because Query, Save and Column work on
 * the report that the window holds. The timer and the helpers share m_Man, so the window must stay
 * open for the whole test.
 */
#pragma once
// The maintenance window of the user-defined reports on the real server with
// the runner's five seeded reports, logged in as the administrator; every
// parameter dialog is answered once shown.
#include <QDate>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTabWidget>

#include "uMemPool.h"
#include "uReportDataQuery.h"
#include "uReportDesigner.h"
#include "uReportManager.h"
#include "uReportOpen.h"
#include "uReportShowRig.h"

namespace reportrig {

class ReportManagerOnServer : public TClientOnServer {
protected:
    // The forms are registered first because OpenFormInPage creates the window from its class
    // name. A fatal failure inside StartServer or StartClient leaves just that helper, so the
    // wrappers are needed to end SetUp as well.
    void SetUp() override {
        RegisterReportForms();
        ASSERT_NO_FATAL_FAILURE(StartServer("reportmanager", Seed()));
        ASSERT_NO_FATAL_FAILURE(StartClient("", QSize(1400, 900)));
        m_Man = qobject_cast<TFrmReportManager*>(
            m_Main->OpenFormInPage(QStringLiteral("TFrmReportManager"), m_Main->TabSheetConfig, {}));
        ASSERT_NE(m_Man, nullptr);
        // Every parameter dialog is answered with "执行" once shown; edit runs first.
        QObject::connect(&m_Answer, &QTimer::timeout, [this] {
            // Both windows have their own dialog. m_Show is null until a test opens the runner,
            // and a null entry is skipped below.
            for (TFrmParameterSetting* dialog : {m_Man ? m_Man->FrmParameterSetting : nullptr,
                                                 m_Show ? m_Show->FrmParameterSetting : nullptr}) {
                if (!dialog || !dialog->isVisible()) continue;
                ++m_Dialogs;
                if (m_Edit) m_Edit(*dialog);
                dialog->btnExcute->click();
            }
        });
        m_Answer.start(10);
    }
    void TearDown() override {
        // The timer's lambda reads through m_Man and m_Show, so it must not fire any more while
        // StopAll runs.
        m_Answer.stop();
        StopAll();
    }
    void New() {
        m_Man->actReportNewExecute();
        ASSERT_TRUE(PumpUntil([&] { return m_Man->StatementPage(1) != nullptr; }, 15000));
    }
    // Runs the statements; true once the given slots hold their rows.
    bool Query(std::initializer_list<int> numbers) {
        // Waits for the listed slots alone. A statement that is meant to fail has to be left out,
        // as in Query({1, 3}) where statement 2 is wrong, or the wait runs into its limit.
        m_Man->actReportQueryExecute();
        return PumpUntil(
            [&] {
                for (int n : numbers)
                    if (!m_Man->QueryDataSet(n) || !m_Man->QueryDataSet(n)->Active()) return false;
                return true;
            },
            15000);
    }
    // Saves; true once every reply came and a closing box was shown.
    bool Save() {
        // The earlier box count is needed because PendingSaves is also 0 when nothing was sent; a
        // new box is what shows that this save has ended.
        const size_t before = m_Boxes.Boxes().size();
        m_Man->actReportSaveExecute();
        return PumpUntil([&] { return m_Man->PendingSaves() == 0 && m_Boxes.Boxes().size() > before; }, 15000);
    }
    QString LastBox() {
        const auto boxes = m_Boxes.Boxes();
        return boxes.empty() ? QString() : boxes.back().Text;
    }
    void SetStatement(int n, const QString& text) {
        // Adds statements until page n exists. As a new one takes the smallest free number, asking
        // for 3 on a fresh report creates 2 on the way.
        if (!m_Man->StatementPage(n)) {
            while (!m_Man->StatementPage(n)) m_Man->actSqlAddExecute();
        }
        m_Man->QueryFrame(n)->MemoSql->setPlainText(text);
    }
    QStringList Column(int slot, const QString& field) {
        QStringList values;
        // Reads through the grid's model rather than the dataset, so a test sees the texts that
        // the grid shows.
        TDataSetTableModel* grid = m_Man->QueryFrame(slot)->GridModel;
        for (int r = 0; r < grid->rowCount(); ++r) values << grid->Text(r, field);
        return values;
    }
    QStringList ParamNames() {
        QStringList names;
        TClientDataSet& p = m_Man->cdsReportParam;
        // The walk leaves the dataset at its end, so a caller that wants a certain row must locate
        // it afterwards.
        for (p.First(); !p.Eof(); p.Next()) names << p.FieldByName(QStringLiteral("name"))->AsString();
        return names;
    }
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        MYSQL* c = m_Db->Connect();
        auto rows = kvtest::QueryRows(c, sql);
        mysql_close(c);
        return rows;
    }
    // Opens a stored report through the chooser, answered from inside it.
    bool Open(int id, const std::function<bool()>& shown) {
        // The timer has to run before the action starts, because the chooser is answered while
        // actReportOpenExecute is still busy. It is local, as are the variables its lambda refers
        // to, so it ends with this call.
        QTimer choose;
        bool chosen = false;
        TFrmReportOpen* chooser = m_Man->FrmReportOpen;
        QObject::connect(&choose, &QTimer::timeout, [&] {
            // Waits until the list shows as many entries as the dataset has rows, so the choice is
            // not made from a half-filled list.
            if (chosen || !chooser->isVisible() || !m_Man->cdsReportList.Active() ||
                chooser->ListView1->topLevelItemCount() != m_Man->cdsReportList.RecordCount())
                return;
            for (int i = 0; i < chooser->ListView1->topLevelItemCount(); ++i)
                if (chooser->ListView1->topLevelItem(i)->text(0) == QString::number(id))
                    chooser->ListView1->setCurrentItem(chooser->ListView1->topLevelItem(i));
            m_Chooser.clear();
            for (int i = 0; i < chooser->ListView1->topLevelItemCount(); ++i)
                m_Chooser << chooser->ListView1->topLevelItem(i)->text(1);
            // Set before the click, so that a further tick during the click does not choose again.
            chosen = true;
            chooser->btnOpenReportOk->click();
        });
        choose.start(10);
        m_Man->actReportOpenExecute();
        return PumpUntil([&] { return chosen && shown(); }, 15000);
    }

    TFrmReportManager* m_Man = nullptr;
    // Set by a test that opens the runner; from then on the timer answers that window's dialog
    // too.
    TFrmReportShow* m_Show = nullptr;
    QTimer m_Answer;
    int m_Dialogs = 0;
    std::function<void(TFrmParameterSetting&)> m_Edit;
    // The names from the chooser at the last Open, in list order.
    QStringList m_Chooser;
};

}  // namespace reportrig
