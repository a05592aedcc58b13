// The three-category form of a live bed against the real server: a scripted
// monitor records bed 3, the monitoring window opens the form by its
// button, and the assessments go to document_three_analyse, are listed and
// load back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <memory>

#include "uAssessmentForms.h"
#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uAnalyseServerRig.h"
#include "uClientOnServer.h"
#include "uClientTestSupport.h"
#include "uDataProcessorUser.h"
#include "uDataSetTableModel.h"
#include "uFrmThreeAnalyse.h"
#include "uMonitorForm.h"
#include "uMonitorPackets.h"
#include "uMonitoringForms.h"
#include "uPacedMonitor.h"
#include "uTFrmThreeAnalyseRecord.h"
#include "uTestDatabase.h"
#include "uThreeAnalyseRig.h"

// Runs the form against a live bed and judges each save by polling the database, not by the form's
// own state. SetUp brings the record and settings to a known state, WithForm opens the form
// through the monitoring window and hands it to a callback, and WithList does the same for the
// list opened from that form. The single test builds on its own rows: one NST save, then a
// two-page save, then another user's row and a FIGO save, which is finally loaded back through the
// list.
class ThreeAnalyseServer : public TAnalyseOnServer {
protected:
    void SetUp() override {
        TThreeAnalyseRig::InstallTemplates();
        ASSERT_NO_FATAL_FAILURE(StartLiveBed("threeanalyse", "[System]\nMonitorCount=4\nCSTNo=0"));
        // The record topped up to 3000 samples of the same trace.
        TBedDocument* doc = m_Window->Document();
        // A triangle wave between 140 and 149 with a period of 18 samples: i % 18 = 8 gives 148, 9
        // gives 149 and 17 gives 141. The contraction channel stays flat at 15.
        for (int i = 2000; i < 3000; ++i) {
            doc->Channels().SetPoint(kChannelFhr1, i, static_cast<std::uint16_t>(140 + (i % 18 < 9 ? i % 9 : 9 - i % 9)));
            doc->Channels().SetPoint(kChannelToco, i, 15);
        }
        // The monitor keeps recording, so the write position may already be past 3000; max keeps
        // it from moving back over live samples.
        doc->SetDocWritePos(std::max(3000, doc->DocWritePos()));
        m_Main->m_ClientConfig->AnalyseTime = 0;
        m_Main->m_ClientConfig->ThreeAnalyseType = 0;
        m_Main->m_ClientConfig->SaveConfig();
    }
    void WithForm(const std::function<void(TFrmThreeAnalyse&)>& act) {
        // The qualified name is needed because this WithForm hides the base class template of the
        // same name.
        TAnalyseOnServer::WithForm<TFrmThreeAnalyse>(&TfrmMonitorForm::ImageThreeClick, act);
    }
    // Runs the list form's act once it shows.
    void WithList(const std::function<void(TTFrmThreeAnalyseRecord&)>& act, TFrmThreeAnalyse& form) {
        bool ran = false;
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* list = qobject_cast<TTFrmThreeAnalyseRecord*>(w); list && list->isVisible() && !ran) {
                    // Set before the act runs, because the act may spin the event loop and a
                    // further tick would otherwise run it twice.
                    ran = true;
                    poll.stop();
                    act(*list);
                    // The act may already have closed the list, for example by loading a row;
                    // otherwise it is closed here so that it doesn't stay open over the form.
                    if (list->isVisible()) list->close();
                }
        });
        // Polling starts before the click, so the act still runs if the click stays inside a
        // nested event loop until the list closes.
        poll.start();
        form.imgRecordClick();
        EXPECT_TRUE(PumpUntil([&] { return ran; }, 20000)) << LastBox().toStdString();
    }
    QRadioButton* Radio(TFrmThreeAnalyse& form, const char* name) {
        return form.findChild<QRadioButton*>(QString::fromLatin1(name));
    }
};

TEST_F(ThreeAnalyseServer, SavesListsAndLoadsBack) {
    const std::string docId = m_Window->Document()->GetDocId().toStdString();
    // Checks below address columns by their place in this list, so 3 is sine and 5 is speed_index.
    // Sorting by type fixes the row order, whichever save reached the table first.
    const std::string rowsSql = "SELECT `type`, BL_index, reduce_index, sine, uterineStreng, speed_index, startPos, "
                                "endPos, operator_sysid FROM document_three_analyse WHERE doc_id = '" +
                                docId + "' ORDER BY `type`";
    // This clock stands still for all three forms; the spacing of the save times comes from the
    // real 1100 ms waits.
    std::int64_t now = 1000000;
    int start = 0, end = 0;
    WithForm([&](TFrmThreeAnalyse& form) {
        form.SetClock([&] { return now; });
        start = form.StartPos();
        end = form.EndPos();
        form.Button1Click();
        // A text that is no number must reach uterineStreng unchanged.
        form.findChild<QLineEdit*>(QStringLiteral("NTOCOstrong"))->setText(QStringLiteral("N/A"));
        form.findChild<QPushButton*>(QStringLiteral("imgSave"))->click();
        // Waiting inside the callback keeps the form open until its row has reached the table.
        EXPECT_TRUE(PumpUntil([&] { return Rows(rowsSql).size() == 1; }, 20000)) << LastBox().toStdString();
    });
    auto rows = Rows(rowsSql);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "0");
    EXPECT_EQ(rows[0][1], "100");
    EXPECT_EQ(rows[0][4], "N/A");
    EXPECT_EQ(rows[0][6], std::to_string(start));
    EXPECT_EQ(rows[0][7], std::to_string(end));
    EXPECT_EQ(rows[0][8], "1");

    // Save times count whole seconds: the next click comes a second later.
    PumpUntil([] { return false; }, 1100);
    // Both pages: two rows, the CST/OCT one without the NST deceleration choice.
    WithForm([&](TFrmThreeAnalyse& form) {
        form.SetClock([&] { return now; });
        form.Button1Click();
        form.Button2Click();
        form.findChild<QPushButton*>(QStringLiteral("imgSave"))->click();
        EXPECT_TRUE(PumpUntil([&] { return Rows(rowsSql).size() == 3; }, 20000)) << LastBox().toStdString();
    });
    rows = Rows(rowsSql);
    ASSERT_EQ(rows.size(), 3u);
    // The two type 0 rows sort first, so the CST/OCT row is at index 2.
    EXPECT_EQ(rows[2][0], "2");
    EXPECT_TRUE(rows[2][2] == "<null>" || rows[2][2] == "0") << rows[2][2];  // not the NST row's 400-403
    EXPECT_EQ(rows[2][3], "5");  // neither sinusoidal choice

    // FIGO with RadioButtonF8: 701 stored; the list shows this user's rows,
    // newest first, and "CST/OCT" for it; loading it checks F8 again.
    MYSQL* c = m_Db->Connect();
    std::string error;
    // This row belongs to the same document but to operator 99, so rowsSql counts it while the
    // list must leave it out.
    ASSERT_TRUE(kvtest::RunScript(c, "INSERT INTO document_three_analyse (doc_id, saveTime, operator_sysid, operator_name, `type`) "
                    "VALUES ('" + docId + "', '2020-01-01 00:00:00', '99', 'other', '0');", &error))
        << error;
    mysql_close(c);
    // Every form reads the settings file again.
    m_Main->m_ClientConfig->CSTNo = 1;
    m_Main->m_ClientConfig->SaveConfig();
    PumpUntil([] { return false; }, 1100);
    WithForm([&](TFrmThreeAnalyse& form) {
        form.SetClock([&] { return now; });
        form.Button3Click();
        Radio(form, "RadioButtonF8")->setChecked(true);
        form.findChild<QPushButton*>(QStringLiteral("imgSave"))->click();
        // Three earlier rows, the inserted one and this save make five.
        EXPECT_TRUE(PumpUntil([&] { return Rows(rowsSql).size() == 5; }, 20000)) << LastBox().toStdString();
        // Moves the choices away from what was saved, so that F8 and RadioButton5 being checked
        // afterwards shows that the load restored them.
        Radio(form, "RadioButtonF7")->setChecked(true);
        Radio(form, "RadioButton4")->setChecked(true);
        WithList(
            [&](TTFrmThreeAnalyseRecord& list) {
                TDataSetTableModel* model = list.Model();
                ASSERT_EQ(model->rowCount(), 4);  // not the other user's row
                const int typeColumn = 3;
                EXPECT_EQ(model->index(0, typeColumn).data().toString(), QStringLiteral("CST/OCT"));
                // With the newest row first, the last of the four is the NST row from the first
                // save.
                EXPECT_EQ(model->index(3, typeColumn).data().toString(), QStringLiteral("NST"));
                // The load works on the current row, so the FIGO row has to be selected before
                // img3Click.
                list.Grid()->setCurrentIndex(model->index(0, 0));
                list.img3Click();
            },
            form);
        EXPECT_TRUE(Radio(form, "RadioButtonF8")->isChecked());
        EXPECT_TRUE(Radio(form, "RadioButton5")->isChecked());
        EXPECT_FALSE(Radio(form, "RadioButtonF19")->isChecked());
        EXPECT_FALSE(Radio(form, "RadioButtonF20")->isChecked());
    });
    rows = Rows(rowsSql + "");
    // The flag makes a missing FIGO row fail the test; the loop alone would pass without finding
    // one.
    bool figo = false;
    for (const auto& row : rows)
        if (row[0] == "1") {
            figo = true;
            EXPECT_EQ(row[5], "701");
        }
    EXPECT_TRUE(figo);
}
