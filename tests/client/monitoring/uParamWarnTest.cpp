// Alarm episodes of the multi-parameter document: limits, keys, ageing,
// the disconnect block, levels and the rows of param_warn.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "uClientDataSet.h"
#include "uMemPool.h"
#include "uParamDocument.h"
#include "uParamMessages.h"

// Reaches private members to set up states that feeding messages would not reach, or not quickly:
// one key held in two maps, and a document position more than a day on.
struct TParamDocumentTestAccess {
    // Plants the entry directly, without a report, so param_warn gets no row for it.
    static void PutMid(TParamDocument& doc, const QString& key) { doc.m_MidWarns[key] = {2, 0, {}, {}}; }
    static void SetDocPos(TParamDocument& doc, std::uint32_t pos) { doc.m_DocPos = pos; }
};

namespace {

// The defaults lie inside the dictionary's limits, so Second({}) is a normal second that opens no
// key; a case names just the values it bends.
struct TSecond {
    int HR = 80, SpO2 = 97, RR = 18;
    float Temp = 36.5f;
    bool Apnea = false;
};

}  // namespace

class ParamWarnTest : public ::testing::Test {
protected:
    void SetUp() override { Make(ParamDefaultDicWarn()); }
    // Also serves to start over inside a test: the new document has no open episodes, and
    // param_warn is loaded again from the table reply.
    void Make(std::unique_ptr<TClientDataSet> dic) {
        m_Dic = std::move(dic);
        m_Doc = std::make_unique<TParamDocument>(m_Dic.get(), &m_Pool);
        m_Doc->SetBedNo(4);
        m_Doc->StartMonitor();
        const TParamBytes warn = ParamTableReply(4, 107, *ParamWarnTable());
        m_Doc->ReceiveDataset(warn.data(), static_cast<int>(warn.size()));
    }
    void Feed(const TParamBytes& m) { m_Doc->AddRealData(m.data(), static_cast<int>(m.size()), 2); }
    // One second: its ECG item, then SpO2 and temperature.
    void Second(const TSecond& s) {
        // The limits are applied to a second only when the next one arrives, so a test that
        // expects hr_high from HR 130 must feed one more second. Apnea is the exception and is
        // reported at once.
        TEcgItem item;
        item.HR = s.HR;
        item.RR = s.RR;
        item.Apnea = s.Apnea;
        Feed(ParamEcgMessage(4, item));
        Feed(ParamSpO2Message(4, s.SpO2, 75));
        Feed(ParamTempMessage(4, s.Temp));
    }
    // Merges the three level maps; a key held in two of them shows up once.
    std::set<QString> OpenKeys() const {
        std::set<QString> keys;
        for (const auto* map : {&m_Doc->HighWarns(), &m_Doc->MidWarns(), &m_Doc->LowWarns()})
            for (const auto& entry : *map) keys.insert(entry.first);
        return keys;
    }
    // The row of the key's n-th episode.
    bool Row(const QString& key, int n = 0) {
        // n drops only on rows whose key matches, because && skips the decrement otherwise. With n
        // = 1 the first match lowers it to 0 and the second match returns true. The cursor stays
        // on the row found, which is where Field reads.
        TClientDataSet* warn = m_Doc->CdsParamWarn();
        for (warn->First(); !warn->Eof(); warn->Next())
            if (warn->FieldByName("warn_sysid")->AsString() == key && n-- == 0) return true;
        return false;
    }
    // Reads the record under the cursor, so a successful Row call has to come first.
    QString Field(const char* name) { return m_Doc->CdsParamWarn()->FieldByName(name)->AsString(); }

    // Members are destroyed in reverse order: the document goes before the dictionary and the pool
    // whose pointers it was given.
    TMemPool m_Pool;
    std::unique_ptr<TClientDataSet> m_Dic;
    std::unique_ptr<TParamDocument> m_Doc;
};

TEST_F(ParamWarnTest, LimitsComeFromTheDictionary) {
    const TParamDocument::TLimits& l = m_Doc->Limits();
    EXPECT_EQ(l.HrHigh, 120);
    EXPECT_EQ(l.HrLow, 50);
    EXPECT_EQ(l.SpO2Low, 90);
    EXPECT_EQ(l.RrHigh, 30);
    EXPECT_FLOAT_EQ(l.TempHigh, 375.0f) << "tenths: 37.5 degrees";
    // 37.5 becomes 375 tenths, equal to the limit, and the comparison is strict; 37.6 becomes 376
    // and opens the key.
    Second({.Temp = 37.5f});
    Second({});
    EXPECT_TRUE(OpenKeys().empty()) << "37.5 is not above the limit";
    Second({.Temp = 37.6f});
    Second({});
    EXPECT_EQ(OpenKeys(), std::set<QString>{QStringLiteral("temp_high")});
}

TEST_F(ParamWarnTest, OneKeyPerValueAndSecond) {
    struct TCase {
        TSecond S;
        std::set<QString> Want;
    };
    // A zero reading counts as disconnected and not as low: HR 0 is under the limit of 50 and yet
    // gives no hr_low. Apnea is a flag of its own, so it can stand beside rr_low in the same
    // second.
    const TCase cases[] = {
        {{}, {}},
        {{.HR = 0}, {"hr_disconnected"}},
        {{.HR = 130}, {"hr_high"}},
        {{.HR = 40, .SpO2 = 80}, {"hr_low", "spo2_low"}},
        {{.SpO2 = 0, .RR = 0, .Temp = 0}, {"spo2_disconnected", "rr_disconnected", "temp_disconnected"}},
        {{.RR = 40, .Temp = 34.0f}, {"rr_high", "temp_low"}},
        {{.RR = 5, .Apnea = true}, {"rr_low", "apnea"}},
    };
    for (const TCase& c : cases) {
        // A fresh document for each case, or open keys and rows of the case before would be
        // counted again.
        SetUp();
        Second(c.S);
        Second({});
        EXPECT_EQ(OpenKeys(), c.Want);
        EXPECT_EQ(m_Doc->CdsParamWarn()->RecordCount(), static_cast<int>(c.Want.size()));
    }
    SetUp();
    Second({.HR = 130});
    Second({});
    ASSERT_TRUE(Row(QStringLiteral("hr_high")));
    EXPECT_EQ(Field("warn_info"), QStringLiteral("心率过高"));
    EXPECT_EQ(Field("warn_type"), QStringLiteral("心率报警"));
    EXPECT_EQ(Field("warn_level"), QStringLiteral("3"));
    // The span stays "0" while the episode is open; closing it writes the hh:mm:ss text.
    EXPECT_EQ(Field("span_time"), QStringLiteral("0"));
    EXPECT_TRUE(m_Doc->WarnActive());
    EXPECT_EQ(m_Doc->HighWarns().count(QStringLiteral("hr_high")), 1u);
}

TEST_F(ParamWarnTest, AnEpisodeClosesTwoToFourSecondsAfterItsLastReport) {
    Second({.HR = 130});  // slot 0
    Second({.HR = 130});  // reported for slot 0
    Second({.HR = 130});  // reported for slot 1
    ASSERT_TRUE(Row(QStringLiteral("hr_high")));
    const int begin = m_Doc->CdsParamWarn()->FieldByName("doc_pos_begin")->AsInteger();
    int closedAfter = 0;
    // The first normal second still reports the last 130, since the check runs one second late.
    // The bound of 6 ends the loop if the key never closes, and the upper limit of 4 then fails.
    for (int n = 1; n <= 6 && m_Doc->HighWarns().count(QStringLiteral("hr_high")); ++n) {
        Second({});
        closedAfter = n;
    }
    EXPECT_GE(closedAfter, 2);
    EXPECT_LE(closedAfter, 4);
    ASSERT_TRUE(Row(QStringLiteral("hr_high")));
    EXPECT_EQ(m_Doc->CdsParamWarn()->RecordCount(), 1) << "one row for the whole episode";
    const int end = m_Doc->CdsParamWarn()->FieldByName("doc_pos_end")->AsInteger();
    // The position has moved on by one since the closing. If the episode closed at position 6, its
    // end is 4 and DocPos now reads 7.
    EXPECT_EQ(end, static_cast<int>(m_Doc->DocPos()) - 3) << "m_DocPos - 2 of the second that closed it";
    EXPECT_EQ(Field("span_time"), QString::asprintf("00:00:%02d", end - begin));
    Second({});
    Second({});
    EXPECT_FALSE(m_Doc->WarnActive());
}

TEST_F(ParamWarnTest, AnOpenDisconnectBlocksEveryOtherKey) {
    // Reported once and never refreshed, so it ages out by itself while the high heart rate keeps
    // coming; hr_high can open only after that.
    m_Doc->UpdateWarn(QStringLiteral("machine_disconnected"));
    EXPECT_EQ(m_Doc->MidWarns().count(QStringLiteral("machine_disconnected")), 1u);
    Second({.HR = 130});
    Second({.HR = 130});
    EXPECT_EQ(OpenKeys(), std::set<QString>{QStringLiteral("machine_disconnected")});
    for (int n = 0; n < 6; ++n) Second({.HR = 130});
    EXPECT_EQ(OpenKeys(), std::set<QString>{QStringLiteral("hr_high")})
        << "the disconnect closed like any other";
}

TEST_F(ParamWarnTest, AKeyInTwoMapsIsRefreshedInBoth) {
    Second({.HR = 130});
    Second({.HR = 130});
    TParamDocumentTestAccess::PutMid(*m_Doc, QStringLiteral("hr_high"));
    // The key is already open, so the report renews both countdowns and appends no second row.
    EXPECT_TRUE(m_Doc->UpdateWarn(QStringLiteral("hr_high")));
    EXPECT_EQ(m_Doc->HighWarns().at(QStringLiteral("hr_high")).Countdown, 2);
    EXPECT_EQ(m_Doc->MidWarns().at(QStringLiteral("hr_high")).Countdown, 2);
    EXPECT_EQ(m_Doc->CdsParamWarn()->RecordCount(), 1);
}

TEST_F(ParamWarnTest, TwoKeysExpiringInOneMapCloseInTwoCallsInKeyOrder) {
    Second({.HR = 130, .Apnea = true});  // slot 0: apnea at once
    Second({.HR = 80});                  // hr_high for slot 0
    // Both level 3: "apnea" sorts before "hr_high".
    ASSERT_EQ(m_Doc->HighWarns().size(), 2u);
    std::vector<QString> closed;
    for (int n = 0; n < 8 && !m_Doc->HighWarns().empty(); ++n) {
        // A copy is needed, because the next call erases entries from the map itself.
        const auto before = m_Doc->HighWarns();
        Second({});
        for (const auto& [key, w] : before)
            if (!m_Doc->HighWarns().count(key))
                closed.push_back(key + QStringLiteral("@") + QString::number(n));
    }
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_TRUE(closed[0].startsWith(QStringLiteral("apnea@")));
    EXPECT_TRUE(closed[1].startsWith(QStringLiteral("hr_high@")));
    // Cutting the 6 characters of "apnea@" and the 8 of "hr_high@" leaves the loop number at which
    // each one closed.
    EXPECT_NE(closed[0].mid(6), closed[1].mid(8)) << "not in the same call";
}

TEST_F(ParamWarnTest, LevelsOutsideOneToThreeAppendARowPerReport) {
    Make(ParamDicWarn(
        {{"hr_high", 120, "心率报警", "心率过高", 4}, {"hr_low", 50, "心率报警", "心率过低", 3}}));
    // Four seconds give three reports, as the fourth is still waiting for its successor. Level 4
    // has no map to remember an open episode, so each report appends a row: three in all.
    for (int n = 0; n < 4; ++n) Second({.HR = 130, .SpO2 = 95, .RR = 12, .Temp = 36.5f});
    EXPECT_FALSE(m_Doc->HighWarns().count(QStringLiteral("hr_high")));
    int rows = 0;
    while (Row(QStringLiteral("hr_high"), rows)) ++rows;
    EXPECT_EQ(rows, 3);
}

TEST_F(ParamWarnTest, LimitsAreReadAgainWhenTheTableComes) {
    m_Dic.reset();
    m_Doc = std::make_unique<TParamDocument>(nullptr, &m_Pool);
    m_Doc->StartMonitor();
    const TParamBytes warn = ParamTableReply(4, 107, *ParamWarnTable());
    m_Doc->ReceiveDataset(warn.data(), static_cast<int>(warn.size()));
    Second({});
    Second({});
    EXPECT_EQ(m_Doc->HighWarns().count(QStringLiteral("hr_high")), 1u) << "limits 0: every value is high";
    EXPECT_EQ(m_Doc->HighWarns().at(QStringLiteral("hr_high")).WarnType, QStringLiteral("Unknow Warn:"));
    m_Dic = ParamDefaultDicWarn();
    // Setting the dictionary replaces the zero limits. Normal values then stop renewing the open
    // keys, which need only time to age out.
    m_Doc->SetDicWarn(m_Dic.get());
    // One episode of a level closes per ageing call.
    for (int n = 0; n < 20; ++n) Second({});
    EXPECT_TRUE(OpenKeys().empty());
}

TEST_F(ParamWarnTest, AnEpisodeOfADayOrMoreClosesWithItsRealHours) {
    Second({.HR = 130});
    Second({.HR = 130});
    ASSERT_TRUE(Row(QStringLiteral("hr_high")));
    const std::uint32_t begin = m_Doc->CdsParamWarn()->FieldByName("doc_pos_begin")->AsInteger();
    // 25 hours are 90000 seconds. The hours must not wrap at 24, which would show this span as
    // 01:00.
    TParamDocumentTestAccess::SetDocPos(*m_Doc, begin + 25 * 3600);
    // A report after the jump keeps the episode open at the new position, so its end is taken from
    // there. The last digit of the seconds is left open below, as the closing comes a few seconds
    // later.
    Second({.HR = 130});
    for (int n = 0; n < 6; ++n) Second({});
    ASSERT_TRUE(Row(QStringLiteral("hr_high")));
    EXPECT_TRUE(Field("span_time").startsWith(QStringLiteral("25:00:0"))) << Field("span_time").toStdString();
    // A later episode of the key gets a row of its own.
    Second({.HR = 130});
    Second({});
    EXPECT_TRUE(Row(QStringLiteral("hr_high"), 1));
    EXPECT_EQ(Field("span_time"), QStringLiteral("0"));
}
