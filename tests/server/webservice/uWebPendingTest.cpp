// Report requests for queued cloud records and the free-bed list.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "uBedDocument.h"
#include "uBedDocumentOwner.h"
#include "uClientDataSet.h"
#include "uWebServiceRig.h"

namespace {

using kvtest::TBytes;
using kvtest::TScriptedClient;
using kvtest::TWebServiceRig;

// Reads a little-endian 32-bit value: bytes 18, 1, 0, 0 give 18 + 256 = 274. The top byte is cast
// before the shift, because as an int a value of 128 or more would run into the sign bit. The
// caller must make sure that at + 3 is still inside the buffer.
std::uint32_t U32At(const TBytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Stub for the beds' owner: posted messages are dropped but reported as delivered, and a text
// lookup gives back its third argument.
class TQuietOwner : public IBedDocumentOwner {
public:
    bool PostOwnerMessage(std::uint32_t, std::uintptr_t, std::intptr_t) override { return true; }
    std::string GetText(const std::string&, const std::string&, const std::string& d) override { return d; }
    std::string FormName() const override { return "TfrmServerMain"; }
    bool IsServer() const override { return true; }
};

class WebPendingTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Rig = std::make_unique<TWebServiceRig>("webpend");
        ASSERT_TRUE(m_Rig->Ok);
    }
    // A client's Connect can return before the server has the connection in its map, so this polls
    // for up to 5 s (500 times 10 ms).
    void WaitForConnections(size_t n) {
        for (int i = 0; i < 500 && m_Rig->Server->GetClientMap().size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(m_Rig->Server->GetClientMap().size(), n);
    }
    std::unique_ptr<TWebServiceRig> m_Rig;
};

TEST_F(WebPendingTest, EveryQueuedRecordGoesToTheFirstLoggedInClientAtEveryRun) {
    // Only 7001 gets a document_data row, which is why the one-row checks below are limited to
    // that record.
    m_Rig->Exec(
        "INSERT INTO patient (p_id, `name`, phone) VALUES ('3001', 'Gia', '155');"
        "INSERT INTO document (doc_id, p_id, IsCloud) VALUES ('7001', '3001', 1), ('7002', '3001', 1), "
        "('7003', "
        "'1000', 1);"
        "INSERT INTO document_data (doc_id, data_type, order_no, doc_data) VALUES ('7001', 1, 1, 'abc');"
        "INSERT INTO document_not_uploaded (doc_id, p_id) VALUES ('7001', '3001'), ('7002', '3001'), "
        "('7003', "
        "'1000');");
    // The idle connection is in the map before the other client logs in, so a choice by order of
    // connection alone would pick the wrong one.
    TScriptedClient idle;
    ASSERT_TRUE(idle.Connect(m_Rig->Port()));
    WaitForConnections(1);
    auto user = m_Rig->LoggedInClient();
    // The second run expects the same three requests: sending one does not take the record off the
    // queue.
    for (int run = 0; run < 2; ++run) {
        m_Rig->Exchange->SendDocumentsToUpload();
        std::vector<std::string> docs;
        for (int i = 0; i < 3; ++i) {
            auto got = user->WaitForPrefix({1, 118}, 10000);
            ASSERT_TRUE(got) << "run " << run << " request " << i;
            const TBytes& b = got->Bytes;
            ASSERT_GE(b.size(), 18u);
            // Two command bytes are followed by four lengths at 2, 6, 10 and 14, so the first
            // block starts at 18. Lengths 100, 50, 40 and 0 would make a message of 208 bytes.
            const std::uint32_t l1 = U32At(b, 2), l2 = U32At(b, 6), l3 = U32At(b, 10), l4 = U32At(b, 14);
            ASSERT_EQ(b.size(), 18u + l1 + l2 + l3 + l4);
            TClientDataSet data, patient, document, events;
            // The copy ends where the block ends, so a reader cannot run on into the next one.
            // With l1 = 100 the patient block starts at 118.
            ASSERT_TRUE(TScriptedClient::ReadStream(TBytes(b.begin(), b.begin() + 18 + l1), 18, data));
            ASSERT_TRUE(
                TScriptedClient::ReadStream(TBytes(b.begin(), b.begin() + 18 + l1 + l2), 18 + l1, patient));
            ASSERT_TRUE(TScriptedClient::ReadStream(b, 18 + l1 + l2, document));
            ASSERT_EQ(document.RecordCount(), 1);
            docs.push_back(document.FieldByName("doc_id")->AsString().toStdString());
            if (docs.back() == "7001") {
                EXPECT_EQ(data.RecordCount(), 1);
                EXPECT_EQ(patient.RecordCount(), 1);
            }
        }
        // Comparing the vectors checks the order of the requests too, not just which records came.
        EXPECT_EQ(docs, (std::vector<std::string>{"7001", "7002", "7003"}));
    }
    // The connection that never logged in got none of them.
    ASSERT_TRUE(idle.Send({2, 19, 1}));
    // Messages on one connection keep their order, so after this echo a short wait is enough to
    // show that no request came.
    ASSERT_TRUE(idle.WaitForPrefix({2, 19, 1}, 5000));
    EXPECT_FALSE(idle.WaitForPrefix({1, 118}, 200));
}

TEST_F(WebPendingTest, WithNobodyConnectedTheQueueIsNotRead) {
    // A locked table would hold a reader: the run must come back at once.
    MYSQL* locker = m_Rig->Db->Connect();
    ASSERT_EQ(mysql_query(locker, "LOCK TABLES document_not_uploaded WRITE"), 0);
    // On a thread of its own a blocked run shows up as a timeout instead of hanging the test.
    auto run = std::async(std::launch::async, [this] { m_Rig->Exchange->SendDocumentsToUpload(); });
    const bool quick = run.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // The unlock must come before run.wait(), or a run held by the table would never end. The
    // expectation waits until the connection is closed.
    mysql_query(locker, "UNLOCK TABLES");
    run.wait();
    mysql_close(locker);
    EXPECT_TRUE(quick);
}

TEST_F(WebPendingTest, FreeBedList) {
    TQuietOwner owner;
    std::map<int, std::unique_ptr<TBedDocument>> beds;
    for (int b : {3, 5, 7, 9}) beds[b] = std::make_unique<TBedDocument>(&owner, nullptr, &m_Rig->Pool);
    beds[3]->SetOnLine(true);
    beds[7]->SetOnLine(true);
    beds[5]->SetOnLine(true);
    // Beds 3 and 7 are now on line and idle; they are the free ones.
    ASSERT_TRUE(beds[5]->StartRecord());  // recording
    // bed 9 is off line
    m_Rig->Beds = [&beds](int b) -> TBedDocument* {
        auto it = beds.find(b);
        return it == beds.end() ? nullptr : it->second.get();
    };
    auto user = m_Rig->LoggedInClient();
    WaitForConnections(1);
    CellClient* client = m_Rig->Server->GetClientMap().begin()->first;
    // The asking bed is left out of its own list: bed 3 is told of 7 only, while 0 stands for no
    // bed here and gets 3 and 7.
    for (std::uint8_t asking : {3, 0}) {
        MemNode* m = m_Rig->Pool.GetMemNode(6);
        const unsigned char request[6] = {2, 3, 5, asking, 11, 0};
        std::memcpy(m->buffer, request, 6);
        m->use_size = 6;
        // Called directly, not through the socket, so the test itself has to return the node to
        // the pool.
        m_Rig->Exchange->DoFreeBedList(client, m);
        m_Rig->Pool.FreeMemNode(m);
        auto got = user->WaitForPrefix({2, 3, 5, asking, 11}, 5000);
        ASSERT_TRUE(got);
        // Bed b has its flag at index 4 + b: bed 3 at 7, bed 7 at 11. The other flags must stay 0,
        // also those of numbers that have no bed.
        TBytes expected(206, 0);
        expected[0] = 2, expected[1] = 3, expected[2] = 5, expected[3] = asking, expected[4] = 11;
        expected[4 + 7] = 1;
        if (asking == 0) expected[4 + 3] = 1;
        EXPECT_EQ(got->Bytes, expected) << "asking bed " << int(asking);
    }
}

}  // namespace
