// The change of bed on the real server: a stopped record of bed 3 moves to
// bed 5, which is on line and idle, through the dialog and the server's
// free-bed answer; then that record, stopped again, is pre-changed to bed
// 12, which is off line, and moves when bed 12 comes on line.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <memory>
#include <vector>

#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uChangeBedForm.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFormRegistry.h"
#include "uClientOnServer.h"
#include "uCritSec.h"
#include "uMonitorForm.h"
#include "uMonitorPlacement.h"
#include "uMonitoringForms.h"
#include "uRecordingRig.h"
#include "uTestStoppedWindow.h"

class ChangeBedOnServer : public TClientOnServer {
protected:
    void SetUp() override {
        StartServer(
            "changebed",
            "INSERT INTO sys_device (sys_id, bed_no, name, fhr_num, group_sysid) VALUES "
            "(103, '3', 'B3', '1', 1), (105, '5', 'B5', '1', 1), (112, '12', 'B12', '1', 1);"
            "INSERT INTO sys_role_device (role_sysid, device_sysid) VALUES (1, 103), (1, 105), (1, 112);");
        ASSERT_FALSE(HasFatalFailure());
        StartClient("[ChangeBed]\nChangeBedRdBtnChoose=0");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(m_Scripted.Connect(m_Server->Settings().ClientPort));
        ASSERT_TRUE(m_Scripted.Login("admin", "admin"));
    }
    void TearDown() override {
        m_Windows.clear();
        m_Monitors.clear();
        StopAll();
    }
    // recordOnStart: cycles the unit records once the server commands it to start.
    kvsrv::TMonitorPlayer& Monitor(int bed, int recording, int recordOnStart = 0) {
        m_Beds.push_back(std::make_unique<kvsrv::TScriptedBeds>(bed, 1, 70 + bed));
        m_Monitors.push_back(std::make_unique<kvsrv::TMonitorPlayer>(
            *m_Beds.back(), m_Server->Settings().MachinePort, recording, recordOnStart));
        return *m_Monitors.back();
    }
    TBedDocument* Doc(int bed) const { return m_Main->Dispatcher()->BedDocument(bed); }
    bool Recording(int bed) const { return Doc(bed) && Doc(bed)->IsRecording(); }
    bool HasRow(TClientDataSet* ds) const { return ds && ds->Active() && !ds->IsEmpty(); }
    std::string BedOfRecord(const QString& docId) {
        MYSQL* c = m_Db->Connect();
        const auto rows =
            kvtest::QueryRows(c, "SELECT bed_no FROM document WHERE doc_id = '" + docId.toStdString() + "'");
        mysql_close(c);
        return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
    }
    // The record of the bed, stopped by the server, kept as the bed's window keeps it.
    TTestStoppedWindow& StopAndKeep(int bed) {
        EXPECT_TRUE(PumpUntil([&] { return Recording(bed) && Doc(bed)->DocWritePos() > 5; }, 60000))
            << m_Server->LogText();
        for (int table : {11, 10}) m_Main->Dispatcher()->RequestBedDataset(bed, table);
        EXPECT_TRUE(PumpUntil(
            [&] { return HasRow(Doc(bed)->CdsDocument()) && HasRow(Doc(bed)->CdsPatient()); }, 20000));
        EXPECT_TRUE(m_Scripted.Send({2, 3, 5, static_cast<std::uint8_t>(bed), 0, 1}));
        EXPECT_TRUE(PumpUntil([&] { return !Recording(bed); }, 20000));
        auto copy = std::make_unique<TBedDocument>(nullptr, nullptr, m_Main->m_MemPool);
        copy->CopyFrom(Doc(bed));
        ViewState(*copy).SetStoppedCopy(true);
        m_Copies.push_back(std::move(copy));
        TBedDocument* stopped = m_Copies.back().get();
        {
            // The record is filed (the monitor's records start on the placeholder patient).
            KV_AUTOLOCK(stopped->DataLock());
            stopped->CdsPatient()->Edit();
            stopped->CdsPatient()->FieldByName(QStringLiteral("p_id"))->SetAsString(QStringLiteral("2001"));
            stopped->CdsPatient()->Post();
        }
        m_Windows.push_back(std::make_unique<TTestStoppedWindow>(
            TChangeBedTable::Of(m_Main->Dispatcher()), [this] { return m_Main->m_SocketClient; }, stopped,
            QString::number(bed)));
        TTestStoppedWindow& window = *m_Windows.back();
        KV_AUTOLOCK(stopped->DataLock());
        window.DocId = stopped->CdsDocument()->FieldByName(QStringLiteral("doc_id"))->AsString();
        return window;
    }

    kvtest::TScriptedClient m_Scripted;
    std::vector<std::unique_ptr<kvsrv::TScriptedBeds>> m_Beds;
    std::vector<std::unique_ptr<kvsrv::TMonitorPlayer>> m_Monitors;
    std::vector<std::unique_ptr<TBedDocument>> m_Copies;
    std::vector<std::unique_ptr<TTestStoppedWindow>> m_Windows;
};

TEST_F(ChangeBedOnServer, ToAnIdleBedOnLineThenAPreChangeToABedThatComesLater) {
    Monitor(3, 1000);
    kvsrv::TMonitorPlayer& five = Monitor(5, 0, 1000);  // on line, idle until the server starts it
    TTestStoppedWindow& first = StopAndKeep(3);
    ASSERT_FALSE(first.DocId.isEmpty());
    ASSERT_TRUE(PumpUntil([&] { return m_Main->Placement()->BedTileKind(5) >= 0; }, 30000));

    // "转床监护": the dialog asks for the free beds; the answer lists bed 5, selected.
    bool answered = false;
    first.DriveDialog = [&](QWidget* shown) {
        auto* dialog = qobject_cast<TfrmChangeBedFrom*>(shown);
        ASSERT_NE(dialog, nullptr);
        dialog->show();
        EXPECT_FALSE(dialog->btnSure->isEnabled());
        answered = PumpUntil([&] { return dialog->FreeBedCount() > 0; }, 20000);
        ASSERT_TRUE(answered) << m_Server->LogText();
        EXPECT_EQ(dialog->cbbTargetBedNo->currentText(), QStringLiteral("5"));
        EXPECT_EQ(dialog->cbbTargetBedNo->findText(QStringLiteral("3")), -1);
        dialog->btnSure->click();
        EXPECT_FALSE(dialog->isVisible());
    };
    first.Order.ChangeBedClick();
    EXPECT_TRUE(answered) << (m_Boxes.Boxes().empty() ? std::string()
                                                      : m_Boxes.Boxes().back().Text.toStdString());
    EXPECT_EQ(first.Closes, 1);
    // The unit of bed 5 starts on the server's command; the record is bed 5's then.
    ASSERT_TRUE(PumpUntil([&] { return BedOfRecord(first.DocId) == "5"; }, 60000))
        << BedOfRecord(first.DocId) << ", " << five.StartCommands() << " start commands\n"
        << m_Server->LogText();

    // Stopped again on bed 5, it is pre-changed to bed 12, which is not on line yet.
    ASSERT_TRUE(PumpUntil([&] { return Recording(5) && Doc(5)->GetDocId() == first.DocId; }, 60000));
    TTestStoppedWindow& second = StopAndKeep(5);
    EXPECT_EQ(second.DocId, first.DocId);
    TClientConfig::GetInstance()->ChangeBedRdBtnChoose = 1;
    second.DriveDialog = [&](QWidget* shown) {
        auto* dialog = qobject_cast<TfrmChangeBedFrom*>(shown);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->rdCBOutline->isChecked());
        dialog->spCBOutLineNo->setValue(12);
        dialog->btnSure->click();
    };
    second.Order.ChangeBedClick();
    EXPECT_EQ(second.StopInfo, QStringLiteral("预转床至12"));
    EXPECT_EQ(m_Main->Dispatcher()->ChangeBedWindow(12), &second);
    EXPECT_EQ(second.Closes, 0);
    // Bed 12 comes on line: its tile is made and the waiting window sends its change.
    kvsrv::TMonitorPlayer& twelve = Monitor(12, 0, 1000);
    ASSERT_TRUE(PumpUntil([&] { return second.Closes == 1; }, 60000)) << m_Server->LogText();
    EXPECT_EQ(m_Main->Dispatcher()->ChangeBedWindow(12), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return BedOfRecord(first.DocId) == "12"; }, 60000))
        << BedOfRecord(first.DocId) << ", " << twelve.StartCommands() << " start commands\n"
        << m_Server->LogText();
}

TEST_F(ChangeBedOnServer, TheMonitoringWindowMovesItsStoppedRecord) {
    RegisterMonitoringForms();
    Monitor(3, 1000);
    kvsrv::TMonitorPlayer& five = Monitor(5, 0, 1000);  // on line, idle until the server starts it
    auto window3 = [&]() -> TfrmMonitorForm* {
        TBedDocument* doc = Doc(3);
        return doc ? qobject_cast<TfrmMonitorForm*>(m_Main->Placement()->Window(ViewState(*doc).WindowSlot())) : nullptr;
    };
    ASSERT_TRUE(PumpUntil([&] { return Recording(3) && window3() && Doc(3)->DocWritePos() > 5; }, 60000))
        << m_Server->LogText();
    QPointer<TfrmMonitorForm> window = window3();
    ASSERT_TRUE(
        PumpUntil([&] { return HasRow(Doc(3)->CdsDocument()) && HasRow(Doc(3)->CdsPatient()); }, 20000));
    ASSERT_TRUE(m_Scripted.Send({2, 3, 5, 3, 0, 1}));
    ASSERT_TRUE(PumpUntil([&] { return window && window->StoppedDocument(); }, 30000));
    TBedDocument* stopped = window->StoppedDocument();
    QString docId;
    {
        // The record is filed (the monitor's records start on the placeholder patient).
        KV_AUTOLOCK(stopped->DataLock());
        stopped->CdsPatient()->Edit();
        stopped->CdsPatient()->FieldByName(QStringLiteral("p_id"))->SetAsString(QStringLiteral("2001"));
        stopped->CdsPatient()->Post();
        docId = stopped->CdsDocument()->FieldByName(QStringLiteral("doc_id"))->AsString();
    }
    ASSERT_EQ(window->DocIdText(), docId);
    ASSERT_TRUE(PumpUntil([&] { return m_Main->Placement()->BedTileKind(5) >= 0; }, 30000));
    // The staff in the modal dialog: wait for the answer, choose bed 5, confirm.
    QTimer staff;
    int ticks = 0;
    bool confirmed = false;
    QObject::connect(&staff, &QTimer::timeout, [&] {
        ++ticks;
        for (QWidget* open : TClientFormRegistry::OpenForms(QStringLiteral("TfrmChangeBedFrom"), nullptr)) {
            auto* dialog = qobject_cast<TfrmChangeBedFrom*>(open);
            if (!dialog || !dialog->isVisible()) continue;
            if (dialog->FreeBedCount() > 0 && dialog->cbbTargetBedNo->currentText() == QStringLiteral("5")) {
                confirmed = true;
                dialog->btnSure->click();
            } else if (ticks > 400) {
                dialog->btnReturn->click();  // no answer: the test must not hang
            }
        }
    });
    staff.start(50);
    window->imgChangeBedClick();
    staff.stop();
    EXPECT_TRUE(confirmed) << (m_Boxes.Boxes().empty() ? std::string()
                                                       : m_Boxes.Boxes().back().Text.toStdString());
    // The window closed with its record gone to bed 5.
    EXPECT_TRUE(PumpUntil([&] { return !window || !window->isVisible(); }, 10000));
    // The unit of bed 5 starts on the server's command; the record is bed 5's then.
    EXPECT_TRUE(PumpUntil([&] { return BedOfRecord(docId) == "5"; }, 60000))
        << five.StartCommands() << " start commands\n"
        << m_Server->LogText();
    TClientFormRegistry::Unregister(QString::fromLatin1(TMonitorPlacement::kMonitorFormClass));
}
