// The client service while its database is stopped: login, a table read and
// a change set each get their failure reply at once; once the database runs
// again the same requests succeed and the log says so in one line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "uClientDataSet.h"
#include "uClientServiceRig.h"
#include "uLog.h"
#include "uLogCapture.h"
#include "uMemoryStream.h"
#include "uPrivateDbServer.h"
#include "uScriptedClient.h"

namespace {

using kvtest::TBytes;
using kvtest::TScriptedClient;
using Clock = std::chrono::steady_clock;

// This program's log goes to a folder of its own: its lines are counted.
const auto* const kOutageEnv = kvtest::LogIntoTempFolder(LOG_INFO);

// Counts the occurrences of a text in the whole captured log. The search resumes one character
// after each hit. An empty text would match at every position, so callers pass a real phrase.
size_t OutageLogCount(const std::string& what) {
    const std::string all = kvtest::CapturedLogText();
    size_t n = 0;
    for (size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1)) ++n;
    return n;
}

double MsSince(Clock::time_point t0, Clock::time_point t1) {
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// The huge default for Ms makes a reply that was never timed fail every limit in these tests.
struct TTimedReply {
    TBytes Bytes;
    double Ms = 1e9;
};

// Times one request from just before the send to the arrival stamp of the reply, so a late wake-up
// of the waiting thread is not counted. The result is empty when the send fails or no matching
// reply comes within 8 s.
std::optional<TTimedReply> Ask(TScriptedClient& c, const TBytes& request, const TBytes& prefix) {
    const auto t0 = Clock::now();
    if (!c.Send(request)) return std::nullopt;
    auto r = c.WaitForPrefix(prefix, 8000);
    if (!r) return std::nullopt;
    return TTimedReply{r->Bytes, MsSince(t0, r->Arrived)};
}

// Two clients are used: c logs in before the outage and keeps its connection throughout, while d
// connects and logs in only once the database is stopped.
TEST(ClientOutage, FailureRepliesWithinASecondAndOneLineWhenTheDatabaseIsBack) {
    kvtest::PrivateDbServer db("outage");
    ASSERT_TRUE(db.Ok());
    kvtest::TClientServiceRig rig(kvtest::ServiceDbSettings("kvdb", db.Port()));
    ASSERT_TRUE(rig.Ok);
    TScriptedClient c;
    ASSERT_TRUE(c.Connect(rig.Port()));
    ASSERT_TRUE(c.Login("admin", "admin"));
    auto table = Ask(c, {2, 1, 2, 20}, {2, 1, 2, 20});
    ASSERT_TRUE(table);
    TClientDataSet ds;
    ASSERT_TRUE(TScriptedClient::ReadStream(table->Bytes, 4, ds));
    ds.Append();
    ds.FieldByName("sys_id")->SetAsInteger(903);
    ds.Post();
    // The save request is built once, while the table can still be read, so the same bytes are
    // refused during the outage and accepted after it.
    const TBytes save = TScriptedClient::SaveRequest(6, 20, ds);
    const TBytes login = TScriptedClient::LoginMessage("admin", "admin");
    // Seven bytes come before the user table in a login reply, which is why its stream is read
    // from offset 7.
    const TBytes loginReply = {2, 1, 1, 1, 15, 1, 1};
    // The start-up must not have logged this line already, or the count of one at the end would
    // prove nothing.
    ASSERT_EQ(OutageLogCount("database reachable again"), 0u);

    ASSERT_TRUE(db.Stop());
    TScriptedClient d;
    ASSERT_TRUE(d.Connect(rig.Port()));
    auto refused = Ask(d, login, loginReply);
    ASSERT_TRUE(refused) << "a login during the outage is answered";
    EXPECT_LT(refused->Ms, 1000.0);
    TClientDataSet noUser;
    EXPECT_TRUE(TScriptedClient::ReadStream(refused->Bytes, 7, noUser)) << "a valid empty table";
    EXPECT_EQ(noUser.RecordCount(), 0);

    auto emptyTable = Ask(c, {2, 1, 2, 20}, {2, 1, 2, 20});
    ASSERT_TRUE(emptyTable);
    EXPECT_LT(emptyTable->Ms, 1000.0);
    TClientDataSet none;
    EXPECT_TRUE(TScriptedClient::ReadStream(emptyTable->Bytes, 4, none));
    EXPECT_EQ(none.RecordCount(), 0);

    auto failedSave = Ask(c, save, {2, 6, 2, 20});
    ASSERT_TRUE(failedSave);
    EXPECT_LT(failedSave->Ms, 1000.0);
    EXPECT_EQ(failedSave->Bytes, (TBytes{2, 6, 2, 20, 0}));
    // Three requests failed by now, yet the outage is logged once, not once per request.
    EXPECT_EQ(OutageLogCount("database unreachable"), 1u);

    ASSERT_TRUE(db.Start());
    // The first request after the start may still meet the old connections.
    std::optional<TTimedReply> back;
    for (int i = 0; i < 20; ++i) {
        back = Ask(d, login, loginReply);
        TClientDataSet user;
        if (back && TScriptedClient::ReadStream(back->Bytes, 7, user) && user.RecordCount() == 1) break;
        // An answer alone is not enough, as a refused login is answered too. Clearing it here lets
        // the check after the loop pass only for a reply that held the user's row.
        back.reset();
    }
    ASSERT_TRUE(back) << "the login succeeds again";
    // c did not log in again: its session outlived the outage.
    auto saved = Ask(c, save, {2, 6, 2, 20});
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->Bytes, (TBytes{2, 6, 2, 20, 1}));
    auto again = Ask(c, {2, 1, 2, 20}, {2, 1, 2, 20});
    ASSERT_TRUE(again);
    TClientDataSet after;
    ASSERT_TRUE(TScriptedClient::ReadStream(again->Bytes, 4, after));
    EXPECT_TRUE(after.Locate("sys_id", 903));
    // The retries must not have added lines either: one line for the outage and one for its end.
    EXPECT_EQ(OutageLogCount("database reachable again"), 1u);
    EXPECT_EQ(OutageLogCount("database unreachable"), 1u);
}

TEST(ClientOutage, AnEmptyTableCarriesTheFieldsItIsGivenAndNeverThrows) {
    TMemoryStream stream;
    // Leftover bytes in front of the table would make it unreadable, so EmptyTableStream has to
    // replace what the stream held. The second call below reuses the stream in the same way.
    stream.Write("stale", 5);
    TServerDataModule::EmptyTableStream(stream);
    EXPECT_GT(stream.Size(), 0) << "no fields known: still a valid table, without fields";
    TFieldDefs fields;
    fields.Add("user_name", ftString, 50);
    fields.Add("role_id", ftInteger);
    TServerDataModule::EmptyTableStream(stream, &fields);
    // The table is read from offset 0, since no message header stands before it here.
    TBytes bytes(stream.Memory(), stream.Memory() + stream.Size());
    TClientDataSet ds;
    ASSERT_TRUE(TScriptedClient::ReadStream(bytes, 0, ds));
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_TRUE(ds.FindField("user_name"));
    EXPECT_TRUE(ds.FindField("role_id"));
}

}  // namespace
