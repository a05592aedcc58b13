#pragma once
// An assessment form of a live bed against the real server: a scripted
// monitor records bed 3 into the private database, the client's monitoring
// window holds the record, filed under a patient and topped up to 2000
// samples, and WithForm opens a form by the window's button and acts on it
// inside the form's modal loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uAssessmentForms.h"
#include "uBaseAnalyseFormRig.h"
#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uClientOnServer.h"
#include "uClientTestSupport.h"
#include "uDataProcessorUser.h"
#include "uMonitorForm.h"
#include "uMonitoringForms.h"
#include "uPacedCtgBed.h"

class TAnalyseOnServer : public TClientOnServer {
protected:
    static constexpr int kBed = 3;

    // tag: the database's and the server's name; config: the client's
    // ClientConfig.ini lines.
    void StartLiveBed(const std::string& tag, const QByteArray& config) {
        TBaseAnalyseRig::InstallAssessmentFiles();
        RegisterMonitoringForms();
        RegisterAssessmentForms();
        ASSERT_NO_FATAL_FAILURE(StartServer(tag, kvmon::CtgBedGrantSql(kBed)));
        ASSERT_NO_FATAL_FAILURE(StartClient(config, QSize(1400, 900)));
        m_Monitor = kvmon::StartPacedCtgBed(m_Server->Settings().MachinePort, kBed, 1500);
        ASSERT_TRUE(m_Monitor->Connected());
        ASSERT_TRUE(PumpUntil(
            [&] {
                m_Window = LiveWindow();
                return m_Window && m_Window->Document()->IsRecording() && m_Window->Document()->DocWritePos() > 5 &&
                       m_Window->Document()->CdsPatient()->Active();
            },
            90000))
            << ClientLogText().right(3000).toStdString();
        TBedDocument* doc = m_Window->Document();
        // The bed's first messages ask for its patient twice (and the window may ask
        // again): an answer still on its way would undo the filing below.
        ASSERT_TRUE(RequestsAnswered(doc)) << ClientLogText().right(3000).toStdString();
        // The record filed under a patient, and topped up to 2000 samples.
        doc->CdsPatient()->Edit();
        doc->CdsPatient()->FieldByName(QStringLiteral("p_id"))->SetAsString(QStringLiteral("27"));
        doc->CdsPatient()->Post();
        doc->CdsPatient()->MergeChangeLog();
        for (int i = 0; i < 2000; ++i) {
            doc->Channels().SetPoint(kChannelFhr1, i, static_cast<std::uint16_t>(140 + (i % 18 < 9 ? i % 9 : 9 - i % 9)));
            doc->Channels().SetPoint(kChannelToco, i, 15);
        }
        doc->SetDocWritePos(std::max(2000, doc->DocWritePos()));
    }
    void TearDown() override {
        if (m_Monitor) m_Monitor->Stop();
        StopAll();
    }
    // Every request sent for the bed so far has been answered: the server answers
    // a connection's requests in their order, so the answer to one more, of a
    // table that nothing else asks for here, comes after all of them.
    bool RequestsAnswered(TBedDocument* doc) {
        TClientDataSet* marker = doc->CdsGraphPartogramPoint();
        marker->Close();
        m_Main->Dispatcher()->RequestBedDataset(kBed, 29);
        return PumpUntil([&] { return marker->Active(); }, 30000);
    }
    TfrmMonitorForm* LiveWindow() const {
        for (TfrmMonitorForm* w : m_Main->findChildren<TfrmMonitorForm*>())
            if (w->Document() && w->Document()->BedNo() == kBed) return w;
        return nullptr;
    }
    // Opens the form by the window's button and runs act inside its modal loop.
    template <class TForm>
    void WithForm(void (TfrmMonitorForm::*click)(), const std::function<void(TForm&)>& act) {
        bool ran = false;
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* form = qobject_cast<TForm*>(w); form && form->isVisible() && !ran) {
                    ran = true;
                    poll.stop();
                    act(*form);
                    form->close();
                }
        });
        poll.start();
        // The form opens once what the window asks for first has come.
        (m_Window->*click)();
        EXPECT_TRUE(PumpUntil([&] { return ran; }, 30000)) << "the form did not open: " << m_Boxes.Boxes().size() << " boxes "
                         << (m_Boxes.Boxes().empty() ? std::string() : m_Boxes.Boxes().back().Text.toStdString());
    }
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        MYSQL* c = m_Db->Connect();
        auto rows = kvtest::QueryRows(c, sql);
        mysql_close(c);
        return rows;
    }
    QString LastBox() {
        const auto boxes = m_Boxes.Boxes();
        return boxes.empty() ? QString() : boxes.back().Text;
    }

    std::unique_ptr<kvmon::TPacedMonitor> m_Monitor;
    TfrmMonitorForm* m_Window = nullptr;
};
