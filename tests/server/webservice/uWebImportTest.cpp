// Patient list and cloud record import into a scratch database.
#include <gtest/gtest.h>

#include <sstream>

#include "uWebServiceRig.h"

namespace {

using kvtest::TWebServiceRig;

// Gives each test its own rig, and so its own scratch database, status and exchange. A fatal
// failure in SetUp makes GoogleTest skip the test body, so tests can use m_Rig without checking
// it.
class WebImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Rig = std::make_unique<TWebServiceRig>("webimp");
        ASSERT_TRUE(m_Rig->Ok);
    }
    std::string One(const std::string& sql) {
        auto rows = m_Rig->Rows(sql);
        return rows.empty() || rows[0].empty() ? std::string("<none>") : rows[0][0];
    }
    // The last patient id given out. A new patient gets this value plus one, so comparing it
    // before and after an import shows whether an id was taken.
    std::string PatientCounter() {
        return One("SELECT max_id FROM sys_id_create WHERE table_name = 'patient'");
    }
    std::unique_ptr<TWebServiceRig> m_Rig;
};

// A cloud record of n points; point(i) gives the members of point i.
std::string CloudRecord(const std::string& head, int n, const std::function<std::string(int)>& point) {
    // head must be empty or start with a comma, as it directly follows the CRTM member. The points
    // are joined without a blank after the comma, because the import does not split points that
    // have one there.
    std::ostringstream s;
    s << "{\"CRTM\":\"2015-03-20 10:11:12\"" << head << ",\"DATA\":[";
    for (int i = 0; i < n; ++i) s << (i ? "," : "") << "{" << point(i) << "}";
    s << "]}";
    return s.str();
}

TEST_F(WebImportTest, PatientFoundByPhoneIsUpdatedWithoutANewId) {
    m_Rig->Exec(
        "INSERT INTO patient (p_id, `name`, phone, max_times) VALUES ('2001', 'old', '13800000001', 0)");
    const std::string counter = PatientCounter();
    m_Rig->Exchange->DecodeInfo(
        "{\"code\":0,\"mqconnect\":1,\"data\":[{\"phone\":\"13800000001\",\"name\":\"新名\",\"birthday\":"
        "\"1990-01-01\",\"social_id\":\"S1\",\"create_time\":\"2015-03-20 10:11:12\",\"last_menses\":"
        "\"2015-01-01\"}]}");
    EXPECT_EQ(m_Rig->Status.GetMQState(), 1);
    // A decoded answer counts as a sign of life and sets the tick count back to 0.
    EXPECT_EQ(m_Rig->Status.GetTickCount(), 0);
    EXPECT_EQ(PatientCounter(), counter);
    auto rows = m_Rig->Rows(
        "SELECT `name`, birthday, social_id, create_time, last_menses FROM patient WHERE phone = "
        "'13800000001'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"新名", "1990-01-01 00:00:00", "S1", "2015-03-20 10:11:12",
                                                 "2015-01-01 00:00:00"}));
}

// The phone is looked up first and is unknown, so an id is drawn; only then do name and birthday
// match row 2002, which is updated instead. The drawn id stays a gap in the numbering. The answer
// has no "code" member and is still imported.
TEST_F(WebImportTest, NewPhoneButKnownNameAndBirthdayTakesAnIdAndUpdatesTheRow) {
    m_Rig->Exec("INSERT INTO patient (p_id, `name`, birthday) VALUES ('2002', 'Ann', '1990-01-01')");
    const int counter = std::stoi(PatientCounter());
    m_Rig->Exchange->DecodeInfo(
        "{\"data\":[{\"phone\":\"139\",\"name\":\"Ann\",\"birthday\":\"1990-01-01\",\"social_id\":\"S2\"}]}");
    EXPECT_EQ(std::stoi(PatientCounter()), counter + 1) << "the id is taken, then unused";
    EXPECT_EQ(One("SELECT phone FROM patient WHERE p_id = '2002'"), "139");
    EXPECT_EQ(One("SELECT social_id FROM patient WHERE p_id = '2002'"), "S2");
    EXPECT_EQ(One("SELECT COUNT(*) FROM patient WHERE p_id = '" + std::to_string(counter + 1) + "'"), "0");
}

TEST_F(WebImportTest, NewPatientsWithoutPhoneFromAgesAndWithoutCarriedValues) {
    m_Rig->Exec("INSERT INTO patient (p_id, `name`, birthday) VALUES ('2003', 'Bea', '1990-01-01')");
    const int counter = std::stoi(PatientCounter());
    // The first object matches the stored Bea by name and birthday but has no phone, so it is
    // inserted anew. The second has the text "null" as birthday, so 30 years are taken off its
    // create_time. The third has a number as phone, an array as name and a text as ages.
    m_Rig->Exchange->DecodeInfo(
        "{\"code\":0,\"data\":["
        "{\"name\":\"Bea\",\"birthday\":\"1990-01-01\",\"social_id\":\"S9\"},"
        "{\"phone\":\"150\",\"name\":\"Cat\",\"birthday\":\"null\",\"ages\":30,\"create_time\":"
        "\"2015-03-20 10:11:12\"},"
        "{\"phone\":151,\"name\":[1],\"ages\":\"30\"}]}");
    // The seeded patient is excluded by its id because 2003 can lie above the counter as well.
    auto rows = m_Rig->Rows("SELECT p_id, `name`, birthday, social_id, phone FROM patient WHERE p_id > '" +
                            std::to_string(counter) + "' AND p_id <> '2003' ORDER BY p_id");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{std::to_string(counter + 1), "Bea", "1990-01-01 00:00:00", "S9", ""}))
        << "without a phone always a new patient";
    EXPECT_EQ(rows[1][2], "1985-03-20 10:11:12") << "birthday from ages and create_time";
    EXPECT_EQ(rows[1][3], "") << "the social id of the object before is not carried";
    EXPECT_EQ(rows[2][1], "") << "members of a wrong type count as absent";
    EXPECT_EQ(rows[2][4], "");
}

TEST_F(WebImportTest, CodeOtherThanZeroTouchesNoPatientButTheStatesFollow) {
    const std::string count = One("SELECT COUNT(*) FROM patient");
    // The queue state is taken over although code 5 stops the patient import.
    m_Rig->Exchange->DecodeInfo("{\"code\":5,\"mqconnect\":-1,\"data\":[{\"phone\":\"1\",\"name\":\"x\"}]}");
    EXPECT_EQ(m_Rig->Status.GetMQState(), -1);
    EXPECT_EQ(m_Rig->Status.GetTickCount(), 0);
    EXPECT_EQ(One("SELECT COUNT(*) FROM patient"), count);
    // None of these may throw or insert: text that is not JSON, an object where the list belongs,
    // list entries that are not objects, and an empty answer.
    m_Rig->Exchange->DecodeInfo("not json");
    m_Rig->Exchange->DecodeInfo("{\"code\":0,\"data\":{\"phone\":\"1\"}}");
    m_Rig->Exchange->DecodeInfo("{\"code\":0,\"data\":[1,\"x\",null]}");
    m_Rig->Exchange->DecodeInfo("");
    EXPECT_EQ(One("SELECT COUNT(*) FROM patient"), count);
}

// Only the year is shifted and the rest of the text is kept, with or without a time: 2015 - 30 =
// 1985. When the year cannot be read, the result argument is left as it was, so callers must set
// it beforehand.
TEST_F(WebImportTest, ResolveDateTime) {
    std::string r;
    TWebExchange::ResolveDateTime("2015-03-20 10:11:12", -30, r);
    EXPECT_EQ(r, "1985-03-20 10:11:12");
    TWebExchange::ResolveDateTime("2015-03-20", -30, r);
    EXPECT_EQ(r, "1985-03-20");
    r = "kept";
    TWebExchange::ResolveDateTime("20150320", -30, r);
    EXPECT_EQ(r, "kept");
    TWebExchange::ResolveDateTime("x-03-20", -30, r);
    EXPECT_EQ(r, "kept");
}

// A point lasts 0.8 seconds. Point 290 lies at 232 s, which is 0:3:52 without padding, and point
// 4575 at 3660 s, which is 1:1:0. Fractions are cut off: point 2 is at 1.6 s and adds one second,
// here across midnight.
TEST_F(WebImportTest, PointTimes) {
    EXPECT_EQ(TWebExchange::GetPointOffsetText(290), "0:3:52");
    EXPECT_EQ(TWebExchange::GetPointOffsetText(4575), "1:1:0");
    EXPECT_EQ(TWebExchange::GetPointDateTime("2015-03-20 10:11:12", 290), "2015-03-20 10:15:04");
    EXPECT_EQ(TWebExchange::GetPointDateTime("2015-03-20 23:59:59", 2), "2015-03-21 00:00:00");
    EXPECT_EQ(TWebExchange::CompareDateTime("2015-03-20 10:11:13", "2015-03-20 10:11:12"), 1);
    EXPECT_LT(TWebExchange::CompareDateTime("2014-03-20 10:11:13", "2015-03-20 10:11:12"), 0);
}

TEST_F(WebImportTest, ThreeRecordsOfAListInOrder) {
    auto rec = [](const std::string& t) {
        return "{\"CRTM\":\"2015-03-20 10:00:0" + t + "\",\"CTTM\":1,\"DATA\":[{\"FHR1\":140}]}";
    };
    m_Rig->Exchange->SubDataStr("{\"code\":0,\"data\":[" + rec("1") + "," + rec("2") + "," + rec("3") + "]}");
    // The cast sorts the ids as numbers; as text, 10 would come before 9.
    auto rows = m_Rig->Rows(
        "SELECT happen_time, p_id, times, IsCloud, monitor_status FROM document ORDER BY "
        "CAST(doc_id AS UNSIGNED)");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], "2015-03-20 10:00:01");
    EXPECT_EQ(rows[1][0], "2015-03-20 10:00:02");
    EXPECT_EQ(rows[2][0], "2015-03-20 10:00:03");
    EXPECT_EQ(rows[0][1], "1000") << "no MOBL: the placeholder patient";
    EXPECT_EQ(rows[0][2], "1");
    EXPECT_EQ(rows[0][3], "1");
    EXPECT_EQ(rows[0][4], "2");
    EXPECT_EQ(m_Rig->Status.GetRemoteDocCount(), 3);
    // Without a phone there is nothing to match a later patient by, so the record is not put on
    // the waiting list.
    EXPECT_EQ(One("SELECT COUNT(*) FROM remote_document_not_patient"), "0");
}

// Points are stored in chunks of 150, one byte per point and one row per channel. The rows checked
// here show data_type 1 for FHR1, 2 for FHR2, 4 for TOCO and 5 for MOVE.
TEST_F(WebImportTest, ThreeHundredPointsInTwoChunksWithTheirChannelsAndTheZeroAdjustment) {
    m_Rig->Exec(
        "INSERT INTO patient (p_id, `name`, phone, max_times, last_time) VALUES "
        "('2010', 'Dee', '188', 4, '2010-01-01 00:00:00')");
    m_Rig->Configure([](TWebExchangeSettings& s) { s.QNVHISReportPost = true; });
    const std::string record = CloudRecord(",\"CTTM\":4,\"MOBL\":\"188\"", 300, [](int i) {
        std::string p = "\"FHR1\":" + std::to_string(i == 0 ? 300 : 120 + i % 10) +
                        ",\"TOCO\":" + std::to_string(i % 100);
        // FHR2 begins in the middle of the second chunk, MOVE occurs only in the first, and TOTL
        // comes at two neighbouring points, so each channel rule has its own case.
        if (i >= 200) p += ",\"FHR2\":131";
        if (i == 5) p += ",\"MOVE\":3";
        if (i == 6) p += ",\"MOVE\":0";
        if (i == 290) p += ",\"TOTL\":1";
        if (i == 291) p += ",\"TOTL\":2";
        return p;
    });
    m_Rig->Exchange->SubDataStr("[" + record + "]");
    const std::string doc = One("SELECT doc_id FROM document");
    auto d = m_Rig->Rows("SELECT p_id, times, monitor_dots, monitor_minutes FROM document");
    ASSERT_EQ(d.size(), 1u);
    // The stored max_times of 4 makes this the patient's fifth record, and the patient row moves
    // on to 5 as well.
    EXPECT_EQ(d[0], (std::vector<std::string>{"2010", "5", "300", "4"}));
    EXPECT_EQ(One("SELECT max_times FROM patient WHERE p_id = '2010'"), "5");
    EXPECT_EQ(One("SELECT last_time FROM patient WHERE p_id = '2010'"), "2015-03-20 10:11:12");
    EXPECT_EQ(One("SELECT p_id FROM document_not_uploaded WHERE doc_id = '" + doc + "'"), "2010");
    auto chunks = m_Rig->Rows(
        "SELECT data_type, order_no, LENGTH(doc_data) FROM document_data ORDER BY order_no, data_type");
    ASSERT_EQ(chunks.size(), 7u);
    EXPECT_EQ(chunks[0], (std::vector<std::string>{"1", "1", "150"}));
    EXPECT_EQ(chunks[1], (std::vector<std::string>{"4", "1", "150"}));
    EXPECT_EQ(chunks[2], (std::vector<std::string>{"5", "1", "150"}));
    EXPECT_EQ(chunks[3], (std::vector<std::string>{"1", "2", "150"}));
    EXPECT_EQ(chunks[4], (std::vector<std::string>{"2", "2", "150"})) << "FHR2 from the chunk it appeared in";
    EXPECT_EQ(chunks[5], (std::vector<std::string>{"4", "2", "150"}));
    EXPECT_EQ(chunks[6], (std::vector<std::string>{"5", "2", "150"})) << "a channel once seen keeps its rows";
    EXPECT_EQ(
        One("SELECT HEX(SUBSTRING(doc_data, 1, 2)) FROM document_data WHERE data_type = 1 AND order_no = 1"),
        "2C79")
        << "300 keeps its lowest 8 bits (44), then 121";
    // SUBSTRING counts from 1, so byte 6 is point 5. Its MOVE of 3 is stored as 90, while the MOVE
    // of 0 at point 6 stays 00.
    EXPECT_EQ(
        One("SELECT HEX(SUBSTRING(doc_data, 6, 2)) FROM document_data WHERE data_type = 5 AND order_no = 1"),
        "9000");
    // Byte 50 of the second chunk is point 150 + 49 = 199, still empty; the next is point 200 with
    // 131, hex 83.
    EXPECT_EQ(
        One("SELECT HEX(SUBSTRING(doc_data, 50, 2)) FROM document_data WHERE data_type = 2 AND order_no = 2"),
        "0083")
        << "FHR2 bytes before point 200 are 0";
    auto events = m_Rig->Rows(
        "SELECT doc_pos, event_type, event_sysid, fhr_no, event_name, local_time, happen_time "
        "FROM document_event");
    // Only the TOTL of 1 at point 290 makes an event; the 2 at point 291 makes none. Its time is
    // the record start plus 290 * 0.8 = 232 s.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0],
              (std::vector<std::string>{"290", "1", "1", "0", "宫缩调零", "0:3:52", "2015-03-20 10:15:04"}));
}

// Without CTTM the minutes come from the points: 151 * 0.8 = 120.8 s gives 2. The last point opens
// a second chunk, filled up to 150 bytes: 64 is 100 in hex, followed by 149 zero bytes, or 298
// digits.
TEST_F(WebImportTest, OneHundredFiftyOnePointsAndMinutesFromThePoints) {
    m_Rig->Exchange->SubDataStr("[" + CloudRecord("", 151, [](int) { return std::string("\"FHR1\":100"); }) +
                                "]");
    EXPECT_EQ(One("SELECT monitor_minutes FROM document"), "2");
    EXPECT_EQ(One("SELECT monitor_dots FROM document"), "151");
    EXPECT_EQ(One("SELECT HEX(doc_data) FROM document_data WHERE order_no = 2"),
              "64" + std::string(298, '0'));
}

// A record whose phone has no patient goes to placeholder 1000, and the phone is noted with its
// doc_id. When a patient with that phone is imported later, the record is moved to the new p_id.
TEST_F(WebImportTest, UnknownPhoneWaitsForItsPatient) {
    m_Rig->Exchange->SubDataStr(
        "[" + CloudRecord(",\"MOBL\":\"177\"", 3, [](int) { return std::string("\"FHR1\":1"); }) + "]");
    const std::string doc = One("SELECT doc_id FROM document");
    EXPECT_EQ(One("SELECT p_id FROM document"), "1000");
    EXPECT_EQ(One("SELECT times FROM document"), "1");
    EXPECT_EQ(One("SELECT phone FROM remote_document_not_patient WHERE doc_id = '" + doc + "'"), "177");
    EXPECT_EQ(One("SELECT last_time FROM patient WHERE p_id = '1000'"), "2015-03-20 10:11:12");
    m_Rig->Exchange->DecodeInfo("{\"code\":0,\"data\":[{\"phone\":\"177\",\"name\":\"Eve\"}]}");
    const std::string pid = One("SELECT p_id FROM patient WHERE phone = '177'");
    EXPECT_EQ(One("SELECT p_id FROM document WHERE doc_id = '" + doc + "'"), pid);
}

TEST_F(WebImportTest, LaterStoredLastTimeStaysAndBrokenHeadsStoreNothing) {
    m_Rig->Exec(
        "INSERT INTO patient (p_id, `name`, phone, max_times, last_time) VALUES "
        "('2020', 'Fay', '166', 1, '2020-01-01 00:00:00')");
    m_Rig->Exchange->SubDataStr(
        "[" + CloudRecord(",\"MOBL\":\"166\"", 2, [](int) { return std::string("\"FHR1\":1"); }) + "]");
    // The visit still counts, but the older record must not set last_time back from 2020 to 2015.
    EXPECT_EQ(One("SELECT max_times FROM patient WHERE p_id = '2020'"), "2");
    EXPECT_EQ(One("SELECT last_time FROM patient WHERE p_id = '2020'"), "2020-01-01 00:00:00");
    const std::string docs = One("SELECT COUNT(*) FROM document");
    // CRTM holds only a year, so no record is stored and the point before the broken text is
    // dropped with it.
    m_Rig->Exchange->SubDataStr("[{\"CRTM\":\"2015\",\"DATA\":[{\"FHR1\":1}],broken}]");
    // CTTM is text instead of a number, which does not stop the record from being stored.
    m_Rig->Exchange->SubDataStr(
        "[{\"CRTM\":\"2015-01-01 00:00:00\",\"CTTM\":\"x\",\"DATA\":[{\"FHR1\":1}, {\"FHR1\":2}]}]");
    EXPECT_EQ(One("SELECT COUNT(*) FROM document"), std::to_string(std::stoi(docs) + 1))
        << "no row for the broken head";
    EXPECT_EQ(One("SELECT monitor_dots FROM document WHERE happen_time = '2015-01-01 00:00:00'"), "1")
        << "points with a blank after the comma are one point";
    // The left join finds chunks whose doc_id has no document row, which an import that wrote
    // points before rejecting the head would leave behind.
    EXPECT_EQ(One("SELECT COUNT(*) FROM document_data d LEFT JOIN document c ON c.doc_id = d.doc_id WHERE "
                  "c.doc_id IS NULL"),
              "0")
        << "no chunks without their record";
}

}  // namespace
