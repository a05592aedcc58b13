// Change sets through the save request: exact landing of inserts, changes,
// nulls and deletes, a refused row that does not block the others, hostile
// field names, the sys_config hook, and a database that is down.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "uClientDataSet.h"
#include "uClientServiceFixture.h"
#include "uPrivateDbServer.h"
#include "uScriptedClient.h"

namespace fs = std::filesystem;

namespace {

using kvtest::TBytes;
using kvtest::TScriptedClient;

// Reads a table through the client link into ds (as the client program does).
bool ReadTable(TScriptedClient& c, std::uint8_t tableId, TClientDataSet& ds) {
    // The reply repeats the four request bytes and the dataset follows, hence the offset 4. A
    // failed send, no reply within 5 s and an unreadable stream all give false.
    if (!c.Send({2, 1, 2, tableId})) return false;
    auto r = c.WaitForPrefix({2, 1, 2, tableId}, 5000);
    return r && TScriptedClient::ReadStream(r->Bytes, 4, ds);
}

// Sends the pending changes of ds and returns the whole reply, header included, so callers can
// check the status byte and any refused rows. An empty result means that no answer came, not that
// the save failed. ds is const: its changes stay pending and can be sent again.
std::optional<TBytes> Save(TScriptedClient& c, std::uint8_t command, std::uint8_t tableId,
                           const TClientDataSet& ds) {
    if (!c.Send(TScriptedClient::SaveRequest(command, tableId, ds))) return std::nullopt;
    auto r = c.WaitForPrefix({2, command, 2, tableId}, 8000);
    if (!r) return std::nullopt;
    return r->Bytes;
}

class ChangeWriterTest : public kvtest::TLoggedInServiceTest {
protected:
    ChangeWriterTest() : TLoggedInServiceTest("chgwriter") {}
};

// One change set carries an edit, a null, a delete and an insert, so the four kinds are proved to
// land together. The rows are read back by SQL, not from ds, which would show the edits even if
// nothing had been written.
TEST_F(ChangeWriterTest, InsertModifyNullAndDeleteLandExactly) {
    Exec("INSERT INTO dic_hospital (sys_id, name) VALUES (1, 'A'), (2, 'B'), (3, 'C');");
    TClientDataSet ds;
    ASSERT_TRUE(ReadTable(m_Client, 20, ds));
    ASSERT_EQ(ds.RecordCount(), 3);
    ASSERT_TRUE(ds.Locate("sys_id", 1));
    ds.Edit();
    ds.FieldByName("name")->SetAsString("A2");
    ds.Post();
    ASSERT_TRUE(ds.Locate("sys_id", 2));
    ds.Edit();
    // Clear makes the field null, which is not the same as an empty string; the query below must
    // show <null>.
    ds.FieldByName("name")->Clear();
    ds.Post();
    ASSERT_TRUE(ds.Locate("sys_id", 3));
    ds.Delete();
    ds.Append();
    ds.FieldByName("sys_id")->SetAsInteger(4);
    ds.FieldByName("name")->SetAsString("D");
    ds.Post();
    auto reply = Save(m_Client, 6, 20, ds);
    ASSERT_TRUE(reply);
    // The four header bytes come back, followed by 1 for success. No list of refused rows follows.
    EXPECT_EQ(*reply, (TBytes{2, 6, 2, 20, 1}));
    EXPECT_EQ(Rows("SELECT sys_id, name FROM dic_hospital ORDER BY sys_id"),
              (std::vector<std::vector<std::string>>{{"1", "A2"}, {"2", "<null>"}, {"4", "D"}}));

    // The same for a table with its own statements: a patient inserted, one changed and nulled, one deleted.
    Exec("INSERT INTO patient (p_id, name, phone) VALUES ('P1', 'n1', '111'), ('P2', 'n2', '222');");
    TClientDataSet pat;
    // Patients are read with another request than ReadTable sends, but this reply too has a
    // four-byte header before the dataset.
    ASSERT_TRUE(m_Client.Send({2, 2, 3, 10}));
    auto pr = m_Client.WaitForPrefix({2, 2, 3, 10}, 5000);
    ASSERT_TRUE(pr && TScriptedClient::ReadStream(pr->Bytes, 4, pat));
    ASSERT_TRUE(pat.Locate("p_id", "P1"));
    pat.Edit();
    pat.FieldByName("name")->SetAsString("n1b");
    pat.FieldByName("phone")->Clear();
    pat.Post();
    ASSERT_TRUE(pat.Locate("p_id", "P2"));
    pat.Delete();
    pat.Append();
    pat.FieldByName("p_id")->SetAsString("P3");
    pat.FieldByName("name")->SetAsString("n3");
    pat.Post();
    reply = Save(m_Client, 4, 10, pat);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (TBytes{2, 4, 2, 10, 1}));
    // P1's cleared phone is null, while P3's phone, which was never set, reads back as an empty
    // string. The LIKE filter keeps other patients out of the comparison.
    EXPECT_EQ(Rows("SELECT p_id, name, phone FROM patient WHERE p_id LIKE 'P%' ORDER BY p_id"),
              (std::vector<std::vector<std::string>>{{"P1", "n1b", "<null>"}, {"P3", "n3", ""}}));
}

TEST_F(ChangeWriterTest, ARowThatBreaksAConstraintIsReportedAndTheOthersCommit) {
    Exec("INSERT INTO sys_role_action (role_sysid, action_sysid) VALUES (5, 2);");
    TClientDataSet ds;
    ASSERT_TRUE(ReadTable(m_Client, 3, ds));
    // The rows are appended in this order, so the duplicate, action 2, is the second change, at
    // index 1 counted from zero.
    for (int action : {1, 2, 3}) {  // 2 is there already
        ds.Append();
        ds.FieldByName("role_sysid")->SetAsInteger(5);
        ds.FieldByName("action_sysid")->SetAsInteger(action);
        ds.Post();
    }
    auto reply = Save(m_Client, 5, 3, ds);
    ASSERT_TRUE(reply);
    // After the header and the success byte come two four-byte numbers, lowest byte first: one
    // refused row, then its index 1. The status is still 1 because the other rows were committed.
    EXPECT_EQ(*reply, (TBytes{2, 5, 2, 3, 1, 1, 0, 0, 0, 1, 0, 0, 0})) << "row 1 refused";
    EXPECT_EQ(Rows("SELECT action_sysid FROM sys_role_action WHERE role_sysid = 5 ORDER BY action_sysid"),
              (std::vector<std::vector<std::string>>{{"1"}, {"2"}, {"3"}}));
}

TEST_F(ChangeWriterTest, FieldNamesThatAreNoColumnsAreIgnored) {
    TClientDataSet ds;
    ds.FieldDefs().Add("sys_id", ftInteger);
    ds.FieldDefs().Add("device_group_name", ftString, 64);
    // The backtick would end a quoted column name if this text went into the statement. Such names
    // have to be matched against the real columns, not just quoted.
    ds.FieldDefs().Add("x` = 1; DROP TABLE patient; --", ftString, 64);
    ds.FieldDefs().Add("sys_id_x", ftInteger);
    ds.CreateDataSet();
    ds.Append();
    // Fields are set by position, in the order in which their definitions were added above.
    ds.Fields(0)->SetAsInteger(4001);
    ds.Fields(1)->SetAsString("g");
    ds.Fields(2)->SetAsString("boom");
    ds.Fields(3)->SetAsInteger(9);
    ds.Post();
    auto reply = Save(m_Client, 17, 22, ds);
    ASSERT_TRUE(reply);
    // Unknown fields are no error: the row is written from the two real columns and no row is
    // reported as refused.
    EXPECT_EQ(*reply, (TBytes{2, 17, 2, 22, 1}));
    EXPECT_EQ(Rows("SELECT device_group_name FROM dic_device_group WHERE sys_id = 4001")[0][0], "g");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() "
                   "AND table_name = 'patient'")[0][0],
              "1");

    // Junk where the change set should be: failure, nothing written; a table id without keys: failure.
    TBytes junk{2, 4, 2, 22, 9, 9, 9, 9, 1, 2, 3};
    // The header is well formed, but the seven bytes behind it are no dataset. The request must
    // still be answered, with status 0, instead of being dropped.
    ASSERT_TRUE(m_Client.Send(junk));
    auto r = m_Client.WaitForPrefix({2, 4, 2, 22}, 5000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Bytes, (TBytes{2, 4, 2, 22, 0}));
    reply = Save(m_Client, 4, 104, ds);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->back(), 0);
}

TEST_F(ChangeWriterTest, SavingSysConfigReloadsTheConfigurationWhateverTheResult) {
    // Atomic because the hook is called from the service while this thread reads the count.
    std::atomic<int> reloads{0};
    m_Rig->DataModule->SetSysConfigSaved([&] { ++reloads; });
    TClientDataSet ds;
    ASSERT_TRUE(ReadTable(m_Client, 26, ds));
    ds.Append();
    ds.FieldByName("definition")->SetAsString("AutoStopTime");  // seeded: refused as a duplicate
    ds.Post();
    // Only an answer is required here, whatever its status: the row is a duplicate, and the hook
    // has to run all the same.
    ASSERT_TRUE(Save(m_Client, 6, 26, ds));
    ASSERT_TRUE(Save(m_Client, 5, 26, ds));
    EXPECT_EQ(reloads.load(), 1) << "command 6 reloads, command 5 does not";
}

TEST_F(ChangeWriterTest, ServerSideSaveMergesWhatWasWritten) {
    TClientDataSet ds;
    ASSERT_TRUE(m_Rig->DataModule->CreateCdsBySql("SELECT * FROM dic_hospital", {}, ds));
    EXPECT_TRUE(m_Rig->DataModule->SaveClientDataSet(20, ds)) << "no changes: true, nothing run";
    ds.Append();
    ds.FieldByName("sys_id")->SetAsInteger(77);
    ds.FieldByName("name")->SetAsString("H");
    ds.Post();
    TCritSec documentLock;
    EXPECT_TRUE(m_Rig->DataModule->SaveClientDataSet(20, ds, &documentLock));
    // A successful save merges the changes into ds, so saving again would not insert row 77 twice.
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(Rows("SELECT name FROM dic_hospital WHERE sys_id = 77")[0][0], "H");
    // A split statement text runs every part once.
    TDbRows rows;
    // The rows handed back are those of the SELECT. It finds the row that the INSERT before it
    // wrote, so the parts run in order.
    ASSERT_TRUE(m_Rig->DataModule->CreateADODataBySql(
        "INSERT INTO dic_hospital (sys_id) VALUES (78); SELECT COUNT(*) FROM dic_hospital WHERE sys_id = 78;",
        {}, rows));
    ASSERT_EQ(rows.RowCount(), 1u);
    EXPECT_EQ(rows.Rows[0][0].AsInteger(), 1);
}

TEST(ChangeWriterDown, AChangeSetWhileTheDatabaseIsDownChangesNothingAndFails) {
    // This test stops its database, so it starts a private one that no other test depends on.
    kvtest::PrivateDbServer db("chgdb");
    ASSERT_TRUE(db.Ok());
    kvtest::TClientServiceRig rig(kvtest::ServiceDbSettings("kvdb", db.Port()));
    ASSERT_TRUE(rig.Ok);
    TScriptedClient c;
    ASSERT_TRUE(c.Connect(rig.Port()));
    ASSERT_TRUE(c.Login("admin", "admin"));
    TClientDataSet ds;
    ASSERT_TRUE(ReadTable(c, 20, ds));
    const int before = ds.RecordCount();
    ds.Append();
    ds.FieldByName("sys_id")->SetAsInteger(901);
    ds.Post();

    ASSERT_TRUE(db.Stop());
    auto reply = Save(c, 6, 20, ds);
    ASSERT_TRUE(reply);
    // The request is answered with status 0 even though no statement could run.
    EXPECT_EQ(*reply, (TBytes{2, 6, 2, 20, 0}));
    ASSERT_TRUE(db.Start());
    // Once the database is back the same change set is written.
    std::optional<TBytes> again;
    // The first attempts may still fail, so up to 20 are made. The loop ends at the first success,
    // since a further save would insert row 901 again.
    for (int i = 0; i < 20; ++i) {
        again = Save(c, 6, 20, ds);
        if (again && again->back() == 1) break;
    }
    ASSERT_TRUE(again);
    EXPECT_EQ(again->back(), 1);
    TClientDataSet after;
    ASSERT_TRUE(ReadTable(c, 20, after));
    // Exactly one more row than before: neither the save during the outage nor a failed retry left
    // anything behind.
    EXPECT_EQ(after.RecordCount(), before + 1);
}

}  // namespace
