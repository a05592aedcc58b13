// The multi-parameter document on hand-built messages: seconds, NIBP,
// temperature, short items, block storing and the server's replies.
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "uClientDataSet.h"
#include "uDateTime.h"
#include "uMemPool.h"
#include "uParamDocument.h"
#include "uParamMessages.h"

// Drives one document for bed 2 with hand-built messages and checks what it keeps. Live items go
// in through Feed, server tables and ids through Reply. Values that arrive between two ECG items
// belong to the current second, and the next ECG item writes them into a ring slot and moves on,
// so n ECG items fill n - 1 slots. FlushPendingData then stops monitoring and turns the unsaved
// slots into rows, which needs the data table from Loaded.
class ParamDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Doc = std::make_unique<TParamDocument>(nullptr, &m_Pool);
        m_Doc->SetBedNo(2);
    }
    void Feed(const TParamBytes& m) { m_Doc->AddRealData(m.data(), static_cast<int>(m.size()), 2); }
    void Reply(const TParamBytes& m) { m_Doc->ReceiveDataset(m.data(), static_cast<int>(m.size())); }
    void Ecg(int hr, int rr = 18) {
        TEcgItem item;
        item.HR = hr;
        item.RR = rr;
        Feed(ParamEcgMessage(2, item));
    }
    // Monitoring with the document and data tables loaded.
    void Loaded(bool withData = true) {
        m_Doc->StartMonitor();
        Reply(ParamTableReply(2, 101, *ParamDocumentTable(QStringLiteral("900"), QStringLiteral("77"))));
        // Without this reply the data dataset stays inactive, and a flush can raise the saved
        // total but store no rows.
        if (withData) Reply(ParamTableReply(2, 102, *ParamDataTable()));
    }

    // Declared before m_Doc so that it is destroyed after the document, which was given its
    // address.
    TMemPool m_Pool;
    std::unique_ptr<TParamDocument> m_Doc;
};

TEST_F(ParamDocumentTest, SecondsRunFromOneEcgItemToTheNext) {
    Ecg(80, 18);
    EXPECT_EQ(m_Doc->SlotIndex(), 0) << "the first item only advances";
    EXPECT_EQ(m_Doc->RingValue(1, 0), 0);
    Feed(ParamSpO2Message(2, 97, 75));
    Feed(ParamTempMessage(2, 37.5f));
    // This item closes slot 0 with the values that came before it: HR 80, RR 18, SpO2 97 and PR
    // 75. Its own -100 waits for the next item and is then stored as 0.
    Ecg(-100, 20);  // "nothing measured"
    EXPECT_EQ(m_Doc->SlotIndex(), 1);
    struct TWant {
        int Type, Slot, Value;
    };
    // The ring types are 1 for HR, 2 for PR, 3 for RR, 4 for SpO2 and 5 for temperature in tenths,
    // so 37.5 becomes 375.
    const TWant want[] = {{1, 0, 80}, {3, 0, 18}, {4, 0, 97}, {2, 0, 75}, {5, 0, 375}};
    for (const TWant& w : want) EXPECT_EQ(m_Doc->RingValue(w.Type, w.Slot), w.Value) << w.Type;
    Ecg(90);
    // An ECG second without SpO2: SpO2 and PR fall back to 0, the temperature carries on.
    const TWant next[] = {{1, 1, 0}, {3, 1, 20}, {4, 1, 0}, {2, 1, 0}, {5, 1, 375}};
    for (const TWant& w : next) EXPECT_EQ(m_Doc->RingValue(w.Type, w.Slot), w.Value) << w.Type;
    EXPECT_EQ(m_Doc->HR(), 90);
    EXPECT_EQ(m_Doc->SecCount(), 3u);
    // The index counts from 0 and Seq from 1, so the third item sits at index 2 with Seq 3.
    EXPECT_EQ(m_Doc->Ecg(2).Seq, 3u);
    EXPECT_EQ(m_Doc->Ecg(2).Leads[1], 2);
    EXPECT_FLOAT_EQ(m_Doc->Ecg(2).Gains[0], 0.5f);  // code 2: 2^(2-1) x 0.25
    EXPECT_FLOAT_EQ(m_Doc->Resp(2).Gain, 0.5f);     // code 1: 2^1 x 0.25
}

TEST_F(ParamDocumentTest, NibpReadingsNeedANewValidTime) {
    Loaded();
    Reply(ParamTableReply(2, 103, *ParamBpTable()));
    Ecg(80);
    Feed(ParamNibpMessage(2, 2026, 3, 5, 9, 15, 0, 120, 80, 93));
    // The values differ but the time does not, so the document must keep 120 rather than take 121.
    Feed(ParamNibpMessage(2, 2026, 3, 5, 9, 15, 0, 121, 81, 94));
    EXPECT_TRUE(m_Doc->NewNIBP());
    EXPECT_EQ(m_Doc->SBP(), 120) << "the same time is the same reading";
    // The reading becomes a row when this item closes slot 0, which also clears the new-reading
    // flag.
    Ecg(80);
    TClientDataSet* bp = m_Doc->CdsParamBpList();
    ASSERT_EQ(bp->RecordCount(), 1);
    EXPECT_EQ(bp->FieldByName("sbp")->AsInteger(), 120);
    EXPECT_EQ(bp->FieldByName("mbp")->AsInteger(), 93);
    EXPECT_EQ(bp->FieldByName("doc_pos")->AsInteger(), 0) << "the ring slot of the second";
    EXPECT_EQ(bp->FieldByName("doc_id")->AsString(), QStringLiteral("900"));
    EXPECT_FALSE(m_Doc->NewNIBP());
    // The minute differs from the stored reading, so month 13 is the one reason to refuse it. Had
    // it been taken, the next ECG item would add a second row.
    Feed(ParamNibpMessage(2, 2026, 13, 5, 9, 16, 0, 130, 85, 99));
    Ecg(80);
    EXPECT_EQ(bp->RecordCount(), 1) << "an invalid date is no reading";
}

TEST_F(ParamDocumentTest, ShortItemsAreDroppedWithoutReadingPastTheirEnd) {
    // One complete item puts the index at 0; if the cut ECG item were accepted, the index would
    // move to 1.
    Ecg(80);
    const TParamBytes items[] = {ParamEcgMessage(2, TEcgItem{}), ParamSpO2Message(2, 97, 75),
                                 ParamNibpMessage(2, 2026, 3, 5, 9, 15, 0, 120, 80, 93),
                                 ParamTempMessage(2, 38.0f)};
    for (const TParamBytes& full : items) {
        // An exact copy one byte short, so a read past it would show.
        std::vector<std::uint8_t> cut(full.begin(), full.end() - 1);
        // Asks for spare capacity to be given up, so that the missing byte lies outside the
        // allocation, where a memory checker can notice a read.
        cut.shrink_to_fit();
        m_Doc->AddRealData(cut.data(), static_cast<int>(cut.size()), 2);
    }
    EXPECT_EQ(m_Doc->SlotIndex(), 0);
    EXPECT_EQ(m_Doc->SpO2(), 0);
    EXPECT_FALSE(m_Doc->NewNIBP());
    EXPECT_FLOAT_EQ(m_Doc->Temp(), 0.0f);
    Feed(ParamTempMessage(2, 38.0f, 2));
    EXPECT_FLOAT_EQ(m_Doc->Temp(), 0.0f) << "kind 23 needs sub byte 3";
    // NaN fails every ordered comparison, so a check that only rejects values below or above a
    // limit would let it through. Converting NaN, infinity or 1e30 to an int is undefined, while
    // -10 would convert without trouble and has to be refused by range.
    for (float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f, -10.0f}) {
        Feed(ParamTempMessage(2, bad));
        EXPECT_FLOAT_EQ(m_Doc->Temp(), 0.0f) << bad;
        EXPECT_EQ(m_Doc->Temp10(), 0) << bad;
    }
}

TEST_F(ParamDocumentTest, AStopStoresTheSlotsAsOneBlockOfSixRows) {
    Loaded();
    Feed(ParamTempMessage(2, 36.5f));
    // 131 items fill slots 0 to 129. Slot k holds HR 60 + k, and the last item, HR 190, is still
    // waiting and is not stored.
    for (int i = 0; i <= 130; ++i) Ecg(60 + i, 10 + i % 7);
    ASSERT_EQ(m_Doc->SlotIndex(), 130);
    ASSERT_TRUE(m_Doc->FlushPendingData());
    EXPECT_FALSE(m_Doc->Monitoring());
    // The first flush ended monitoring and took the slots, so a second one has nothing to do and
    // must not add another block.
    EXPECT_FALSE(m_Doc->FlushPendingData());
    TClientDataSet* data = m_Doc->CdsParamData();
    ASSERT_EQ(data->RecordCount(), 6);
    const int types[] = {1, 2, 3, 4, 5, 99};
    int row = 0;
    for (data->First(); !data->Eof(); data->Next(), ++row) {
        EXPECT_EQ(data->FieldByName("data_type")->AsInteger(), types[row]);
        EXPECT_EQ(data->FieldByName("order_no")->AsInteger(), 0);
        EXPECT_EQ(data->FieldByName("doc_id")->AsString(), QStringLiteral("900"));
        const QByteArray blob = data->FieldByName("doc_data")->AsBytes();
        // Types 1 to 5 use two bytes per slot, 130 x 2 = 260, while type 99 uses one.
        ASSERT_EQ(blob.size(), types[row] == 99 ? 130 : 260);
        if (types[row] == 1) {
            QByteArray want;
            // Values are stored low byte first. The highest is 60 + 129 = 189, so the high byte is
            // 0 throughout.
            for (int k = 0; k < 130; ++k) want.append(char(60 + k)).append(char(0));
            EXPECT_EQ(blob, want);
        }
        if (types[row] == 5) {
            // 36.5 degrees is 365 tenths, or 0x016D, stored as 6D 01; this covers a value whose
            // high byte is not 0.
            EXPECT_EQ(std::uint8_t(blob[0]) | (std::uint8_t(blob[1]) << 8), 365);
        }
    }
    EXPECT_EQ(m_Doc->CdsParamDocument()->FieldByName("monitor_dots")->AsInteger(), 130);
    EXPECT_EQ(m_Doc->SavedTotal(), 130u);
    EXPECT_EQ(m_Doc->OrderNo(), 1u);
}

TEST_F(ParamDocumentTest, StoringCases) {
    struct TCase {
        const char* Name;
        bool DataLoaded;
        int Seconds;          // ECG items fed
        int ExistingOrderNo;  // a row already stored, -1 for none
        int WantRows, WantOrderNo, WantFirstHR;
        std::uint32_t WantTotal;
    };
    // In the second case 650 items fill 649 slots, and the block holds items 600 to 648: 49 slots
    // starting at HR 660. In the third, 11 items give 10 slots, and the six new rows join the
    // planted one to make 7, under order number 1 because 0 is taken.
    const TCase cases[] = {
        {"no data table: only the total grows", false, 131, -1, 0, -1, 0, 130},
        {"after a wrap: the slots since the last stored one", true, 650, -1, 6, 0, 60 + 600, 49},
        {"an existing order_no moves the counter once", true, 11, 0, 7, 1, 60, 10},
    };
    for (const TCase& c : cases) {
        // Replaces the document, so that totals, order number and tables do not carry over from
        // the previous case.
        SetUp();
        Loaded(c.DataLoaded);
        if (c.ExistingOrderNo >= 0) {
            TClientDataSet* data = m_Doc->CdsParamData();
            data->Append();
            data->FieldByName("order_no")->SetAsInteger(c.ExistingOrderNo);
            data->FieldByName("data_type")->SetAsInteger(1);
            data->Post();
        }
        for (int i = 0; i < c.Seconds; ++i) Ecg(60 + i);
        m_Doc->FlushPendingData();
        // Checked before the early continue, since the total has to grow even when no rows can be
        // stored.
        EXPECT_EQ(m_Doc->SavedTotal(), c.WantTotal) << c.Name;
        TClientDataSet* data = m_Doc->CdsParamData();
        if (!c.DataLoaded) {
            EXPECT_FALSE(data->Active()) << c.Name;
            continue;
        }
        EXPECT_EQ(data->RecordCount(), c.WantRows) << c.Name;
        data->Last();
        // A block's rows run 1, 2, 3, 4, 5, 99, so five steps back from the last row reach type 1,
        // whether or not a planted row stands in front.
        for (int back = 0; back < 5; ++back) data->Prior();  // the HR row of the new block
        EXPECT_EQ(data->FieldByName("order_no")->AsInteger(), c.WantOrderNo) << c.Name;
        const QByteArray blob = data->FieldByName("doc_data")->AsBytes();
        ASSERT_GE(blob.size(), 2) << c.Name;
        EXPECT_EQ(std::uint8_t(blob[0]) | (std::uint8_t(blob[1]) << 8), c.WantFirstHR % 65536) << c.Name;
    }
}

TEST_F(ParamDocumentTest, RepliesSetTheIdsAndTheHistory) {
    Reply(ParamTableReply(2, 101, *ParamDocumentTable(QStringLiteral("55"))));
    EXPECT_EQ(m_Doc->GetDocId(), QStringLiteral("55"));
    Reply(ParamTableReply(2, 101, *ParamDocumentTable(QStringLiteral("66"))));
    EXPECT_EQ(m_Doc->GetDocId(), QStringLiteral("55")) << "only while it is \"0\"";

    // Brings the id back to "0", so that the id messages below have something to set.
    m_Doc->Reset();
    Reply(ParamTableReply(2, 101, *ParamDocumentTable()));
    EXPECT_EQ(m_Doc->GetDocId(), QStringLiteral("0"));
    // The id is sent low byte first: 0x85 + 0x03 x 256 = 133 + 768 = 901.
    Reply({2, 11, 3, 2, 104, 0x85, 0x03, 0, 0});  // 901
    Reply({2, 11, 3, 2, 105, 77, 0, 0, 0});
    EXPECT_EQ(m_Doc->GetDocId(), QStringLiteral("901"));
    EXPECT_EQ(m_Doc->GetPatientId(), QStringLiteral("77"));
    // The ids must also reach the loaded document row, not just the getters.
    TClientDataSet* doc = m_Doc->CdsParamDocument();
    EXPECT_EQ(doc->FieldByName("doc_id")->AsString(), QStringLiteral("901"));
    EXPECT_EQ(doc->FieldByName("p_id")->AsString(), QStringLiteral("77"));

    // The first byte is the monitoring state, the next four the position, low byte first: 0x0E10 =
    // 3600. The start time follows, with the year counted from 2000.
    const TParamBytes header = {1, 0x10, 0x0E, 0,  0, 26,
                                3, 5,    8,    30, 15};  // 3600 s since 2026-03-05 08:30:15
    const TParamBytes h = ParamHistoryReply(2, header);
    m_Doc->ReceiveHistoryData(h.data(), static_cast<int>(h.size()));
    EXPECT_TRUE(m_Doc->Monitoring());
    EXPECT_TRUE(m_Doc->HistoryLoaded());
    EXPECT_EQ(m_Doc->DocPos(), 3600u);
    EXPECT_EQ(DateTimeToText(m_Doc->StartTime()), QStringLiteral("2026-03-05 08:30:15"));

    // A header under 11 bytes is ignored: a stopping state in it changes nothing.
    const TParamBytes shortHeader = ParamHistoryReply(2, {0, 1, 0, 0, 0, 26, 3, 5, 8, 30});
    m_Doc->ReceiveHistoryData(shortHeader.data(), static_cast<int>(shortHeader.size()));
    EXPECT_TRUE(m_Doc->Monitoring()) << "a header under 11 bytes is ignored";
    EXPECT_TRUE(m_Doc->HistoryLoaded());
    EXPECT_EQ(m_Doc->DocPos(), 3600u) << "a header under 11 bytes is ignored";
    EXPECT_EQ(DateTimeToText(m_Doc->StartTime()), QStringLiteral("2026-03-05 08:30:15"));

    // Full length but month 13: the state byte 0 still takes effect, while position 1 and the
    // start time are dropped together.
    const TParamBytes bad = ParamHistoryReply(2, {0, 1, 0, 0, 0, 26, 13, 5, 8, 30, 15});
    m_Doc->ReceiveHistoryData(bad.data(), static_cast<int>(bad.size()));
    EXPECT_FALSE(m_Doc->Monitoring());
    EXPECT_EQ(m_Doc->DocPos(), 3600u) << "an invalid start leaves the position";
    EXPECT_EQ(DateTimeToText(m_Doc->StartTime()), QStringLiteral("2026-03-05 08:30:15"));

    TMemNodeHandle request = m_Doc->BuildRequest(107, 0x01020304);
    ASSERT_TRUE(request);
    // The 32-bit argument goes out low byte first, so 0x01020304 ends the request as 4, 3, 2, 1.
    EXPECT_EQ(TParamBytes(request->buffer, request->buffer + request->use_size),
              (TParamBytes{2, 11, 1, 2, 107, 4, 3, 2, 1}));
}
