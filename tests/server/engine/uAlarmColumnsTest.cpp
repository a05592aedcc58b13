// An alarm from a bed whose alarm dataset is not open yet waits for no query:
// with the alarm table locked away from the server, the packets behind the
// alarm are still handled.
#include <gtest/gtest.h>
#include <mysql.h>

#include "uMonitorPackets.h"
#include "uRecordingRig.h"
#include "uServerProgram.h"
#include "uTestDatabase.h"

namespace {

using kvsrv::TServerProgram;

TEST(AlarmColumns, AnAlarmOfABedWithoutARecordRunsNoQueryOnThePacketThread) {
    kvtest::ScratchDatabase db("srvalarmcols");
    TServerProgram server("alarmcols");
    server.WriteConfig(TServerProgram::ForDatabase(db.Name()));
    ASSERT_GT(server.Start(), 0);
    ASSERT_TRUE(server.WaitListening()) << server.LogText();
    kvtest::TScriptedClient client;
    ASSERT_TRUE(client.Connect(server.Settings().ClientPort));
    ASSERT_TRUE(client.Login("admin", "admin"));

    // Any statement on the alarm table now waits until the lock goes.
    MYSQL* locker = db.Connect();
    ASSERT_EQ(mysql_query(locker, "LOCK TABLES document_warn WRITE"), 0) << mysql_error(locker);

    // One controller, one packet thread: each cycle sends bed 3's record and
    // alarm, then bed 4's record, which comes through only when bed 3's alarm
    // did not wait for the table.
    kvsrv::TScriptedBeds beds(3, 2, 11);
    beds.SetAlarms(3, {kvmon::FhrAlarmItem({0x01})});
    // Not monitoring: no record opens bed 3's alarm dataset, its first alarm has to.
    kvsrv::TMonitorPlayer monitor(beds, server.Settings().MachinePort, 0);
    ASSERT_TRUE(monitor.Connected());
    kvsrv::TClientView view;
    const bool flowing = kvsrv::WaitUntil(
        [&] {
            view.Take(client.Collect(100));
            return beds.AlarmsSent(3) >= 2 && view.OnLine[4] >= 1;
        },
        30000);
    mysql_query(locker, "UNLOCK TABLES");
    mysql_close(locker);
    monitor.Stop();
    EXPECT_TRUE(flowing) << "bed 4 on line " << view.OnLine[4] << " after " << beds.AlarmsSent(3)
                         << " alarms of bed 3\n"
                         << server.LogText();
}

}  // namespace
