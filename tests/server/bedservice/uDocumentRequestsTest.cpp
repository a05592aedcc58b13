// Document and monitoring window requests from scripted clients against the
// real database and a bed that records.
#include <gtest/gtest.h>

#include "uBedServiceRig.h"

using kvbedtest::Bytes;
using kvbedtest::TBedServiceRig;
using kvtest::TScriptedClient;

namespace {

constexpr int kDocReqWaitMs = 5000;

Bytes Key(std::initializer_list<std::uint8_t> head, std::int32_t key) {
    Bytes m(head);
    for (int i = 0; i < 4; ++i)
        m.push_back(static_cast<std::uint8_t>((static_cast<std::uint32_t>(key) >> (8 * i)) & 0xFF));
    return m;
}

std::int32_t IdOf(const Bytes& m) {
    return m[5] | (m[6] << 8) | (m[7] << 16) | (m[8] << 24);
}

}  // namespace

TEST(DocumentRequests, GetSaveNewIdAndMonitoringWindowRequestsOfABed) {
    TBedServiceRig rig("docreq");
    auto c1 = rig.LoggedInClient();
    auto c2 = rig.LoggedInClient();
    ASSERT_TRUE(c1 && c2);
    auto mon = rig.Monitor(3);
    ASSERT_TRUE(mon);
    ASSERT_TRUE(c1->Send({2, 3, 5, 3, 1, 0}));
    ASSERT_TRUE(c1->WaitFor([](const Bytes& m) { return m == Bytes{2, 3, 5, 3, 1, 0}; }, kDocReqWaitMs));
    c1->Collect(100);
    c2->Collect(100);
    TBedDocument* doc = rig.Doc(3);
    const std::string docId = doc->GetDocId().toStdString();

    // Table 11 of the bed with key 0: the bed's own record.
    ASSERT_TRUE(c1->Send(Key({2, 3, 1, 3, 11}, 0)));
    auto got = c1->WaitForPrefix({2, 3, 1, 3, 11}, kDocReqWaitMs);
    ASSERT_TRUE(got);
    TClientDataSet ds;
    ASSERT_TRUE(TScriptedClient::ReadStream(got->Bytes, 5, ds));
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("doc_id")->AsString().toStdString(), docId);

    // An event held in memory only is in the table-17 answer.
    {
        KV_AUTOLOCK(doc->DataLock());
        TClientDataSet* ev = doc->CdsDocumentEvent();
        ev->Append();
        ev->FieldByName("doc_id")->SetAsString(doc->GetDocId());
        ev->FieldByName("doc_pos")->SetAsInteger(5);
        ev->FieldByName("event_sysid")->SetAsString("9");
        ev->FieldByName("fhr_no")->SetAsInteger(0);
        ev->Post();
    }
    ASSERT_TRUE(c1->Send(Key({2, 3, 1, 3, 17}, 0)));
    got = c1->WaitForPrefix({2, 3, 1, 3, 17}, kDocReqWaitMs);
    ASSERT_TRUE(got);
    TClientDataSet events;
    ASSERT_TRUE(TScriptedClient::ReadStream(got->Bytes, 5, events));
    EXPECT_EQ(events.RecordCount(), 1);

    // Save of table 10 for the bed: the reply, then the broadcast to both clients.
    ASSERT_TRUE(c1->Send(Key({2, 9, 1, 77, 10}, 0)));
    got = c1->WaitForPrefix({2, 9, 1, 77, 10}, kDocReqWaitMs);
    ASSERT_TRUE(got);
    TClientDataSet patient;
    ASSERT_TRUE(TScriptedClient::ReadStream(got->Bytes, 5, patient));
    ASSERT_EQ(patient.RecordCount(), 1);
    EXPECT_EQ(patient.FieldByName("p_id")->AsString(), QStringLiteral("1000"));
    patient.Append();
    patient.FieldByName("p_id")->SetAsString("42");
    patient.FieldByName("name")->SetAsString("Test");
    patient.Post();
    Bytes save = {2, 3, 2, 3, 10};
    const Bytes delta = TScriptedClient::PackChangeSet(patient);
    save.insert(save.end(), delta.begin(), delta.end());
    ASSERT_TRUE(c1->Send(save));
    ASSERT_TRUE(c1->WaitFor([](const Bytes& m) { return m == Bytes{2, 3, 2, 3, 10, 1}; }, kDocReqWaitMs));
    for (auto* c : {c1.get(), c2.get()}) ASSERT_TRUE(c->WaitForPrefix({2, 3, 1, 3, 10}, kDocReqWaitMs));
    EXPECT_EQ(rig.Rows("SELECT name FROM patient WHERE p_id = '42'")[0][0], "Test");

    // A change set that cannot be applied: result 0, no broadcast.
    ASSERT_TRUE(c1->Send({2, 3, 2, 3, 10, 1, 2, 3}));
    ASSERT_TRUE(c1->WaitFor([](const Bytes& m) { return m == Bytes{2, 3, 2, 3, 10, 0}; }, kDocReqWaitMs));
    EXPECT_FALSE(c2->WaitForPrefix({2, 3, 1, 3, 10}, 500));

    // New ids follow each other; a bed number of 0 moves the counter without a reply.
    ASSERT_TRUE(c1->Send({2, 3, 3, 3, 17}));
    got = c1->WaitForPrefix({2, 3, 3, 3, 17}, kDocReqWaitMs);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->Bytes.size(), 9u);
    const std::int32_t first = IdOf(got->Bytes);
    ASSERT_TRUE(c1->Send({2, 3, 3, 0, 17}));
    EXPECT_FALSE(c1->WaitForPrefix({2, 3, 3, 0}, 400));
    ASSERT_TRUE(c1->Send({2, 3, 3, 3, 17}));
    got = c1->WaitForPrefix({2, 3, 3, 3, 17}, kDocReqWaitMs);
    ASSERT_TRUE(got);
    EXPECT_EQ(IdOf(got->Bytes), first + 2);

    // Monitoring window: the id counter of a table moves on every request.
    ASSERT_TRUE(c1->Send(Key({2, 9, 1, 5, 13}, 11)));
    got = c1->WaitForPrefix({2, 9, 1, 5, 13}, kDocReqWaitMs);
    ASSERT_TRUE(got);
    TClientDataSet counter;
    ASSERT_TRUE(TScriptedClient::ReadStream(got->Bytes, 5, counter));
    ASSERT_EQ(counter.RecordCount(), 1);
    const int seen = counter.FieldByName("max_id")->AsInteger();
    ASSERT_TRUE(c1->Send(Key({2, 9, 1, 5, 13}, 11)));
    got = c1->WaitForPrefix({2, 9, 1, 5, 13}, kDocReqWaitMs);
    ASSERT_TRUE(got);
    ASSERT_TRUE(TScriptedClient::ReadStream(got->Bytes, 5, counter));
    EXPECT_EQ(counter.FieldByName("max_id")->AsInteger(), seen + 1);

    // The analysis' broadcast of a bed dataset goes to every client with its tag.
    rig.Requests->SendCdsToAllClient(3, doc->CdsDocumentAnalyseEvent());
    for (auto* c : {c1.get(), c2.get()}) EXPECT_TRUE(c->WaitForPrefix({2, 3, 1, 3, 18}, kDocReqWaitMs));
}

// Every document request is answered after a short deferral that holds no
// worker; many clients asking at once make several idle workers wait for the
// same due time. Each client gets each of its answers.
TEST(DocumentRequests, ManyClientsAskingForTheBedsDocumentAtOnceAreEachAnswered) {
    TBedServiceRig rig("docreqmany");
    constexpr int kClients = 12;
    constexpr int kRounds = 6;
    std::vector<std::unique_ptr<TScriptedClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(rig.LoggedInClient());
        ASSERT_TRUE(clients.back()) << "client " << i;
    }
    auto mon = rig.Monitor(3);
    ASSERT_TRUE(mon);
    ASSERT_TRUE(clients[0]->Send({2, 3, 5, 3, 1, 0}));
    ASSERT_TRUE(
        clients[0]->WaitFor([](const Bytes& m) { return m == Bytes{2, 3, 5, 3, 1, 0}; }, kDocReqWaitMs));
    for (int round = 0; round < kRounds; ++round) {
        // The record's row (read again from the database) and its events.
        for (auto& c : clients) {
            ASSERT_TRUE(c->Send(Key({2, 3, 1, 3, 11}, 0)));
            ASSERT_TRUE(c->Send(Key({2, 3, 1, 3, 17}, 0)));
        }
        for (int i = 0; i < kClients; ++i) {
            SCOPED_TRACE("client " + std::to_string(i) + " round " + std::to_string(round));
            TScriptedClient& c = *clients[static_cast<size_t>(i)];
            EXPECT_TRUE(c.WaitForPrefix({2, 3, 1, 3, 11}, kDocReqWaitMs));
            EXPECT_TRUE(c.WaitForPrefix({2, 3, 1, 3, 17}, kDocReqWaitMs));
        }
    }
}

// A saved scoring result is signed by the session's user, whatever the
// client wrote into operator_sysid.
TEST(DocumentRequests, SavedResultsAreSignedByTheSessionsUser) {
    TBedServiceRig rig("docsign");
    auto c1 = rig.LoggedInClient();
    ASSERT_TRUE(c1);
    ASSERT_TRUE(rig.Monitor(3));
    const QString docId = rig.Doc(3)->GetDocId();
    // The record's results as the monitoring window asks for them (none yet).
    ASSERT_TRUE(c1->Send(Key({2, 9, 1, 3, 19}, docId.toInt())));
    auto got = c1->WaitForPrefix({2, 9, 1, 3, 19}, kDocReqWaitMs);
    ASSERT_TRUE(got);
    TClientDataSet results;
    ASSERT_TRUE(TScriptedClient::ReadStream(got->Bytes, 5, results));
    EXPECT_EQ(results.RecordCount(), 0);
    results.Append();
    results.FieldByName("doc_id")->SetAsString(docId);
    results.FieldByName("operator_sysid")->SetAsString("999");
    results.FieldByName("operator_name")->SetAsString("someone else");
    results.FieldByName("analyse_time")->SetAsString("2026-03-05 09:00:00");
    results.FieldByName("analyse_method")->SetAsInteger(1);
    results.FieldByName("computer_result")->SetAsString("9");
    results.FieldByName("deleted")->SetAsString("0");
    results.Post();
    Bytes save = {2, 3, 2, 3, 19};
    const Bytes delta = TScriptedClient::PackChangeSet(results);
    save.insert(save.end(), delta.begin(), delta.end());
    ASSERT_TRUE(c1->Send(save));
    ASSERT_TRUE(c1->WaitFor([](const Bytes& m) { return m == Bytes{2, 3, 2, 3, 19, 1}; }, kDocReqWaitMs));
    const auto rows = rig.Rows("SELECT operator_sysid, computer_result FROM document_base_analyse WHERE doc_id = '" +
                               docId.toStdString() + "'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "1");  // the seeded administrator
    EXPECT_EQ(rows[0][1], "9");
}
