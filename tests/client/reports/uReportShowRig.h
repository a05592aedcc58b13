/*
 * Builds a report template and a seed script, and a fixture that starts a server with that seed,
 * connects a client and opens the report runner. A test calls Run with a report number: it opens
 * the report, answers the parameter dialog when an edit is given and waits for pages in the
 * preview. Texts then reads the prepared pages by memo name, while Boxes counts the message boxes
 * recorded so far. SetUp must have found the form before these are used, and the values the tests
 * expect rest on the rows in Seed, so the two have to change together.
 */
#pragma once
// The runner of the user-defined reports on the real server with its private
// database seeded with five reports, logged in as the administrator.
#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

#include "uClientOnServer.h"
#include "uDataSetTableModel.h"
#include "uPdfSinkPrinter.h"
#include "uReportEngine.h"
#include "uReportExports.h"
#include "uReportFixtures.h"
#include "uReportForms.h"
#include "uReportParameter.h"
#include "uReportPreview.h"
#include "uReportShow.h"

namespace reportrig {

using namespace reportfixture;

// Two master bands: the documents (doc_id, controller) and the patients (name).
inline QByteArray RunnerTemplate() {
    // The first master band reads frxDBDataSet1 and the second frxDBDataSet2. Seeded statements
    // with sort_no 1 mostly feed the first, those with sort_no 2 the second, so report 2, which
    // has only sort_no 2, still fills the patient band.
    return Template(
        Band(QStringLiteral("TfrxPageHeader"), QStringLiteral("PageHeader1"), 0, 20,
             Memo(QStringLiteral("Head"), 0, 0, 300, QStringLiteral("监护记录"))) +
        Band(QStringLiteral("TfrxMasterData"), QStringLiteral("MasterData1"), 40, 18,
             Memo(QStringLiteral("DocId"), 0, 0, 100, QStringLiteral("[frxDBDataSet1.\"doc_id\"]")) +
                 Memo(QStringLiteral("Controller"), 200, 0, 200, QStringLiteral("[frxDBDataSet1.\"controller\"]")),
             QStringLiteral("frxDBDataSet1")) +
        Band(QStringLiteral("TfrxMasterData"), QStringLiteral("MasterData2"), 80, 18,
             Memo(QStringLiteral("Patient"), 0, 0, 300, QStringLiteral("[frxDBDataSet2.\"name\"]")),
             QStringLiteral("frxDBDataSet2")));
}

// A MySQL hexadecimal literal carries the template into the INSERT without quoting or escaping:
// the bytes 41 42 become 0x4142.
inline std::string Hex(const QByteArray& bytes) {
    return "0x" + bytes.toHex().toStdString();
}

// Document times are relative to the server's clock, so a range from seven days back to today
// takes in D1 to D3 (1, 2 and 3 days old) and leaves out D4 (30 days) on whatever day the tests
// run.
inline std::string Seed() {
    const std::string xml = Hex(RunnerTemplate());
    // Quotes inside sql_str are doubled because the statement is itself a quoted SQL string:
    // ''P%'' is stored as 'P%'. The word str in report 1 is the place where the filter goes.
    return "INSERT INTO sys_user (sys_id, user_name, emp_name, role_id, deleted) VALUES (2, 'wang', '王医生', '1', 0);"
           "INSERT INTO dic_device_group (sys_id, device_group_name, use_status) VALUES (5, '系统组', 1), "
           "(1001, '产房A', 1), (1002, '空组', 1);"
           "INSERT INTO sys_device (sys_id, bed_no, name, group_sysid, deleted) VALUES (1, '1', '床1', 1001, 0), "
           "(2, '2', '床2', 1001, 0), (3, '3', '床3', 5, 0);"
           "INSERT INTO document (doc_id, p_id, bed_no, happen_time, controller, deleted) VALUES "
           "('D1', 'P1', 1, NOW() - INTERVAL 1 DAY, '王医生', 0), ('D2', 'P2', 2, NOW() - INTERVAL 2 DAY, '李医生', 0), "
           "('D3', 'P1', 3, NOW() - INTERVAL 3 DAY, '王医生', 0), ('D4', 'P2', 1, NOW() - INTERVAL 30 DAY, '王医生', 0);"
           "INSERT INTO patient (p_id, `name`) VALUES ('P1', '张三'), ('P2', '李四');"
           "INSERT INTO sys_report (sys_id, out_id, `name`, rp_data) VALUES (1, 1, '周记录', " + xml + "), "
           "(2, 2, '产妇名单', " + xml + "), (3, 3, '改表', " + xml + "), (4, 4, '按操作者', " + xml + "), "
           "(5, 5, '空模板', NULL);"
           "INSERT INTO sys_report_sql (rp_sysid, sort_no, sql_str) VALUES "
           "(1, 1, 'select doc_id, controller from document where happen_time >= :begin and happen_time < "
           ":end + interval 1 day str order by doc_id'), (1, 2, 'select name from patient where p_id like ''P%'' order by p_id'), "
           "(2, 2, 'select name from patient where p_id like ''P%'' order by p_id'), "
           "(3, 1, 'update patient set name = ''x'''), (3, 2, 'select name from patient where p_id like ''P%'' order by p_id'), "
           "(4, 1, 'select doc_id, controller from document where controller = :who order by doc_id'), "
           "(4, 2, 'select name from patient where p_id like ''P%'' order by p_id'), (5, 1, 'select name from patient where p_id like ''P%''');"
           "INSERT INTO sys_report_params (rp_sysid, `name`, caption, logic_name, default_value, data_type) VALUES "
           "(1, 'begin', '开始', 'begin', '', '11'), (1, 'end', '结束', 'end', '', '11'), "
           "(4, 'who', '操作者', 'who', '', '0');";
}

class ReportShowOnServer : public TClientOnServer {
protected:
    void SetUp() override {
        RegisterReportForms();
        // A fatal failure inside a helper only returns from that helper; the macro makes SetUp
        // stop as well.
        ASSERT_NO_FATAL_FAILURE(StartServer("reportshow", Seed()));
        ASSERT_NO_FATAL_FAILURE(StartClient("", QSize(1400, 900)));
        m_Show = qobject_cast<TFrmReportShow*>(
            m_Main->OpenFormInPage(QStringLiteral("TFrmReportShow"), m_Main->TabSheetConfig, {}));
        ASSERT_NE(m_Show, nullptr);
        // The list fills after the form has opened. Waiting for the five seeded reports lets a
        // test use topLevelItem(0) at once.
        ASSERT_TRUE(PumpUntil([&] { return m_Show->ListView1->topLevelItemCount() == 5; }, 15000));
    }
    // The printer is reset because a test may have set one that lived on its own stack.
    void TearDown() override {
        SetReportPrinter(nullptr);
        StopAll();
    }
    // Opens the report; edit (when given) runs on the shown parameter dialog
    // before "执行". True once the preview shows pages.
    bool Run(int id, const std::function<void(TFrmParameterSetting&)>& edit = {}) {
        // The page count must start at zero, or pages of the previous run would end the wait below
        // at once.
        m_Show->frxPreview1->Clear();
        // The dialog runs its own loop: it is answered from inside it, once shown.
        QTimer answer;
        bool answered = false;
        if (edit) {
            TFrmParameterSetting* dialog = m_Show->FrmParameterSetting;
            QObject::connect(&answer, &QTimer::timeout, [&, dialog] {
                // A tick before the dialog is visible does nothing, and answered is set before
                // edit runs, so a further tick cannot answer twice.
                if (answered || !dialog->isVisible()) return;
                answered = true;
                edit(*dialog);
                dialog->btnExcute->click();
            });
            answer.start(10);
        }
        m_Show->OpenReport(QString::number(id));
        const bool shown = PumpUntil([&] { return m_Show->frxPreview1->PageCount() > 0; }, 15000);
        // With an edit, pages alone are not enough: the dialog must have been answered too.
        // Without one both sides are false and the pages decide.
        return shown && answered == static_cast<bool>(edit);
    }
    // Texts come in page order and then view order, so a memo in a data band gives one entry per
    // printed row.
    QStringList Texts(const QString& memo) const {
        QStringList texts;
        for (const TPreparedPage& page : m_Show->frxReport->Prepared()->Pages)
            for (const TFr3View& view : page.Views)
                if (view.Name == memo) texts << view.Text;
        return texts;
    }
    // Accepts the dialog with its proposed values. An empty function would instead tell Run that
    // no dialog is expected.
    static void Keep(TFrmParameterSetting&) {}
    QStringList Items(QComboBox* box) const {
        QStringList items;
        for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
        return items;
    }
    // Earlier boxes stay counted, so expected numbers grow within a test.
    int Boxes(const QString& text) {
        int n = 0;
        for (const auto& box : m_Boxes.Boxes()) n += box.Text == text;
        return n;
    }

    TFrmReportShow* m_Show = nullptr;
};

}  // namespace reportrig
