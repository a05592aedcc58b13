// The archive window of the real client window against the real server on
// a private database holding stored records (written by the server's own
// store); the link proxy in between records what the client sends and can
// keep a request from the server.
#include "uArchiveServerFixture.h"
#include "uColor.h"
#include "uDrawAnalgesia.h"

// The patient list drives the record list: a patient reply selects a row, that row sends a record
// request, and its reply fills the grid. The counts of {2, 4, 1, 4} messages below (1, 2, 3, 4)
// are running totals over the whole test, so a step added in between shifts the ones after it.
TEST_F(ArchiveOnServer, ListsFollowThePatientChosen) {
    TFrmDocManager* form = OpenArchive();
    ASSERT_NE(form, nullptr);
    // The default list: the placeholder first, then the newest.
    ASSERT_TRUE(WaitPatients(form, 6));
    // The leading bytes pick the messages to look at, and the text of such a request starts at
    // byte 4. Exactly one match shows that opening the window asks once by itself.
    ASSERT_EQ(Sent({2, 4, 4, 8}).size(), 1u);
    EXPECT_EQ(TextFrom(Sent({2, 4, 4, 8}).front(), 4), "order by p_id = '1000' desc, last_time desc");
    QStringList order;
    for (int r = 0; r < 6; ++r) order << form->PatientModel()->Text(r, QStringLiteral("name"));
    // The text begins with a comma because the placeholder's name is blank. Ordering on p_id =
    // '1000' first lifts that row above the other five, which follow by last_time.
    EXPECT_EQ(order.join(','), ",张三,赵六,王五,李四,O'Neil");
    EXPECT_EQ(form->PatientModel()->Text(0, QStringLiteral("last_time")), "") << "placeholder fields blank";
    EXPECT_NE(form->PatientModel()->Text(1, QStringLiteral("last_time")), "");
    // One record request, for the first row only.
    ASSERT_TRUE(WaitRecords(form, 1, "2026030108"));
    ASSERT_EQ(Sent({2, 4, 1, 4}).size(), 1u);
    EXPECT_EQ(TextFrom(Sent({2, 4, 1, 4}).front(), 4), "a.p_id like '1000'");
    // The server's web service is down: the cloud columns are hidden.
    const int cloud = form->DocumentModel()->ColumnOf(QStringLiteral("IsCloud"));
    EXPECT_TRUE(form->DBGrid3->isColumnHidden(cloud));
    EXPECT_TRUE(form->DBGrid3->isColumnHidden(cloud + 1));

    // Another row: one request for it; three records, the deleted one left out.
    form->dbGridPatient->selectRow(1);
    ASSERT_TRUE(WaitRecords(form, 3, "2026030410"));
    ASSERT_EQ(Sent({2, 4, 1, 4}).size(), 2u);
    EXPECT_EQ(TextFrom(Sent({2, 4, 1, 4}).back(), 4), "a.p_id like '1001'");
    EXPECT_EQ(form->lblRecordCount->text(), "( 张三 共  3 条记录 )");
    // A point lasts 0.8 seconds, so the 1000 points of this record make 800 seconds, shown as 13
    // minutes 20 seconds. The column holds a number of points, and the model turns it into text.
    EXPECT_EQ(form->DocumentModel()->Text(0, QStringLiteral("monitor_dots")), "13分钟20秒");
    // Weeks and days between the last menses and the record: 38 * 7 + 1 = 267 days. The birthday
    // column below is converted in the same way, to an age in years.
    EXPECT_EQ(form->DocumentModel()->Text(0, QStringLiteral("last_menses")), "38+1");
    EXPECT_EQ(form->DocumentModel()->Text(0, QStringLiteral("birthday")), "30");
    SaveArchiveShot(*m_Main, QStringLiteral("lists"));

    // A one-row list: its row asks once, and a click on it once more.
    ASSERT_TRUE(form->SendPatientRequest(TDocSearchMode::Name, QStringLiteral("name like '%李四%'")));
    ASSERT_TRUE(WaitPatients(form, 1));
    ASSERT_TRUE(WaitRecords(form, 1, "2026030208"));
    // The third request came from the reply selecting its row, with no click. A click on a row
    // that is already current changes no selection, so the click handler has to send the fourth
    // itself.
    ASSERT_EQ(Sent({2, 4, 1, 4}).size(), 3u);
    form->GrdSearchCellClick();
    ASSERT_TRUE(WaitSent({2, 4, 1, 4}, 4));
    EXPECT_EQ(TextFrom(Sent({2, 4, 1, 4}).back(), 4), "a.p_id like '1002'");

    // Skipped once: the next patient reply keeps the record list; the one after does not.
    form->SkipNextPatientSearch();
    ASSERT_TRUE(form->SendPatientRequest(TDocSearchMode::Name, QStringLiteral("name like '%王五%'")));
    // The wait is on the name because the list before it also had one row; waiting for a row count
    // of 1 would pass before the reply arrived.
    ASSERT_TRUE(PumpUntil([&] { return form->PatientModel()->Text(0, QStringLiteral("name")) == "王五"; }, 10000));
    // Still four: the skipped reply replaced the patient list but sent no record request, which is
    // why the grid keeps 李四's record while the list shows 王五.
    EXPECT_EQ(Sent({2, 4, 1, 4}).size(), 4u);
    EXPECT_EQ(form->DocumentModel()->Text(0, QStringLiteral("doc_id")), "2026030208");
    ASSERT_TRUE(form->SendPatientRequest(TDocSearchMode::Name, QStringLiteral("name like '%王五%'")));
    ASSERT_TRUE(WaitRecords(form, 1, "2026030400"));

    // Nobody found: the label says so and the record list empties.
    ASSERT_TRUE(form->SendPatientRequest(TDocSearchMode::Name, QStringLiteral("name like '%nobody%'")));
    ASSERT_TRUE(WaitRecords(form, 0));
    // With nobody found the list is emptied by the ordinary request, with the patient id -1 that
    // matches no stored record, and not by clearing the grid on the client.
    EXPECT_EQ(TextFrom(Sent({2, 4, 1, 4}).back(), 4), "a.p_id like '-1'");
    EXPECT_EQ(form->lblRecordCount->text(), "( 没有找到相应记录 )");

    // A patient reply with the web service up shows the two columns at 80.
    auto patient = ParamTable({{"p_id", ftString}, {"name", ftString}}, {{"1002", "李四"}});
    // The reply is put in by the proxy because the server of this test runs without its web
    // service and would not report it as up.
    ASSERT_TRUE(m_Proxy->Inject(archivetest::Packed({2, 4, 4, 8, 1, 0}, *patient)));
    ASSERT_TRUE(PumpUntil([&] { return !form->DBGrid3->isColumnHidden(cloud); }, 10000));
    EXPECT_EQ(form->DBGrid3->columnWidth(cloud), 80);
    EXPECT_FALSE(form->DBGrid3->isColumnHidden(cloud + 1));
}

TEST_F(ArchiveOnServer, PatientRecordsAreAskedForWithoutWildcards) {
    TFrmDocManager* form = OpenArchive();
    ASSERT_TRUE(WaitPatients(form, 6));
    // "100" would find the records of 1000 to 1005 as a pattern between two "%".
    ASSERT_TRUE(form->SendDocumentRequest(TDocSearchMode::PatientId, PatientRecordsCondition("100")));
    // Without "%" LIKE compares the whole id, so '100' matches no stored patient and the list
    // empties. The full id 1002 below still finds its one record.
    ASSERT_TRUE(WaitRecords(form, 0));
    ASSERT_TRUE(form->SendDocumentRequest(TDocSearchMode::PatientId, PatientRecordsCondition("1002")));
    ASSERT_TRUE(WaitRecords(form, 1, "2026030208"));
}

// Moving through the record grid must not load each record passed; the load starts once the form's
// clock shows that the row has been rested on. The test drives that clock by hand, so the outcome
// does not depend on the speed of the machine.
TEST_F(ArchiveOnServer, LoadsTheRowTheUserStopsOn) {
    TFrmDocManager* form = OpenArchive();
    std::int64_t now = 1'000'000;
    // The lambda holds a reference to now, so adding to the variable later moves the form's time
    // without setting the clock again.
    form->SetClock([&now] { return now; });
    ASSERT_TRUE(WaitPatients(form, 6));
    form->dbGridPatient->selectRow(1);
    ASSERT_TRUE(WaitRecords(form, 3, "2026030410"));
    // Ten quick moves through the list: the clock stands, nothing loads.
    const size_t before = Sent({2, 4, 3, 12}).size();
    for (int move = 0; move < 10; ++move) {
        // The rows go 1, 2, 0, 1 and so on, a real change at each move. The last move gives 10 % 3
        // = 1, so selecting row 0 after the loop is a change too.
        form->DBGrid3->selectRow((move + 1) % 3);
        PumpUntil([] { return false; }, 30);
    }
    form->DBGrid3->selectRow(0);
    // Real time passes here while the form's clock stands still. A load in these 300 ms would mean
    // that the wait is measured by something other than the clock set above.
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(Sent({2, 4, 3, 12}).size(), before);
    now += 1000;
    // Table 10 is the last one requested, so once it has been sent the list of requests taken
    // below is complete.
    ASSERT_TRUE(WaitSent({2, 4, 3, 10}, 1));
    // One record, the last row: its tables in order, the patient last.
    std::vector<TBytes> tables = Sent({2, 4, 3});
    std::vector<int> ids;
    for (const TBytes& t : tables) {
        // Byte 3 is the table's number. The patient table is keyed by the patient's id and the
        // other six by the record's number, so a mixed-up key fails with the table named.
        ids.push_back(t[3]);
        EXPECT_EQ(KeyOf(t), t[3] == 10 ? 1001 : 2026030410) << "table " << int(t[3]);
    }
    EXPECT_EQ(ids, (std::vector<int>{15, 17, 18, 14, 12, 11, 10}));
    // The range ends 150 short of the point count, 1000 - 150 = 850, so that the last position
    // still has points to draw.
    ASSERT_TRUE(PumpUntil([&] { return !form->WaitingForData() && form->ScrollBar1->maximum() == 850; }, 15000));
    EXPECT_EQ(form->Document()->DocWritePos(), 1000);
    EXPECT_EQ(form->Document()->FhrCount(), 2);
    EXPECT_EQ(Rows(form->Document()->CdsDocumentEvent()), 3);
    EXPECT_EQ(Rows(form->Document()->CdsDocumentWarn()), 2);
    // The patient's table was asked for last and is not covered by the wait for the data above, so
    // it gets a wait of its own.
    ASSERT_TRUE(PumpUntil([&] { return Rows(form->Document()->CdsPatient()) == 1; }, 10000));
    EXPECT_TRUE(form->m_Button_Play->isEnabled());
    EXPECT_FALSE(form->Button_replay->isEnabled());
    SaveArchiveShot(*m_Main, QStringLiteral("record"));

    // Full screen with the value line.
    form->btnAllClientClick();
    EXPECT_FALSE(form->Panel8->isVisible());
    EXPECT_TRUE(form->Panel10->isVisible());
    EXPECT_EQ(form->lbLastMenses->text(), "38+1");
    EXPECT_EQ(form->lbPaperSpeed->text(), "3cm/min");
    form->popShowFhrUcNumClick();
    form->TrackValueLine(form->ValueLineMargin() + 300);
    // The line stands 300 pixels right of the margin, well inside the record. A reading that
    // starts with 1 tells a real heart rate from the dashes shown where there is no value.
    EXPECT_TRUE(form->lbImageCTGPos->text().startsWith("Fhr1:1")) << form->lbImageCTGPos->text().toStdString();
    SaveArchiveShot(*m_Main, QStringLiteral("fullscreen_value_line"));
    form->btnExitAllClientClick();
    // The value line was still shown when full screen ended; leaving it has to hide the line as
    // well as bring Panel8 back.
    EXPECT_FALSE(form->pnlPosLine->isVisible());
    EXPECT_TRUE(form->Panel8->isVisible());
}

TEST_F(ArchiveOnServer, StoredAnalgesiaRecordShowsItsThreeChannelsOnItsTab) {
    // A labour-analgesia record of 李四 stored beside his CTG record.
    {
        // The record is written before the window opens, so the archive finds it like any stored
        // one. The inner block closes this connection first.
        TDbConnection conn(DbTestSettings(*m_Db));
        ASSERT_TRUE(conn.Open());
        kvtest::TStoredRecord r;
        r.DocId = "2026030318";
        r.PId = "1002";
        r.Times = 2;
        r.HappenTime = "2026-03-03 18:00:00";
        r.Points = 900;
        r.Analgesia = true;
        // Gives the byte stored for a channel at a point. The first analgesia channel steps from
        // 25 to 75 at point 455, so the drawing can be checked along the time axis too; the other
        // two are flat at 45 and 85, which tells the bands apart.
        r.Value = [](int channel, int point) -> std::uint8_t {
            if (channel == kChannelAnalgesia1) return point < 455 ? 25 : 75;
            if (channel == kChannelAnalgesia1 + 1) return 45;
            if (channel == kChannelAnalgesia1 + 2) return 85;
            return channel == kChannelToco ? 20 : channel == kChannelMarks ? 0 : 140;
        };
        std::string error;
        ASSERT_TRUE(kvtest::StoreRecord(conn, r, &error)) << error;
    }
    TFrmDocManager* form = OpenArchive();
    std::int64_t now = 1'000'000;
    form->SetClock([&now] { return now; });
    ASSERT_TRUE(WaitPatients(form, 6));
    ASSERT_TRUE(form->SendDocumentRequest(TDocSearchMode::PatientId, PatientRecordsCondition("1002")));
    ASSERT_TRUE(WaitRecords(form, 2));
    int row = -1;
    // The patient now has two records. The row is looked up by its number, so the test does not
    // depend on the order in which the server lists them.
    for (int r = 0; r < 2; ++r)
        if (form->DocumentModel()->Text(r, QStringLiteral("doc_id")) == QStringLiteral("2026030318")) row = r;
    ASSERT_GE(row, 0);
    form->DBGrid3->selectRow(row);
    // The new row loads only after the form's clock has moved on; without this step the wait below
    // would run out.
    now += 1000;
    // The wait includes the scroll range because a scroll bar clamps what it is given: setting 400
    // before the range has grown to 900 - 150 = 750 would leave the chart at another position.
    ASSERT_TRUE(PumpUntil(
        [&] {
            return form->Document()->DocWritePos() == 900 && form->Document()->HasAnalgesia() &&
                   form->RzPageControl1->isTabVisible(form->RzPageControl1->indexOf(form->TabSheetAnalgesia)) &&
                   form->ScrollBar2->maximum() > 400;
        },
        15000));
    const int tab = form->RzPageControl1->indexOf(form->TabSheetAnalgesia);
    ASSERT_TRUE(form->RzPageControl1->isTabVisible(tab));
    form->RzPageControl1->setCurrentIndex(tab);
    ASSERT_TRUE(PumpUntil([&] { return form->ImageAnalgesia->isVisible(); }, 5000));
    // Starting at point 400 puts the step at 455 in column 55, so points 430 and 480, in columns
    // 30 and 80, lie on either side of it.
    form->ScrollBar2->setValue(400);
    TDrawAnalgesia* chart = form->AnalgesiaDrawer();
    ASSERT_NE(chart, nullptr);
    const QColor trace = ColorFromTColor(m_Main->m_ClientConfig->ColorFhrLine1);
    // Checks one pixel for the trace colour. Value 100 is at the top of a band and the bands are
    // 130 units apart, so value 45 in band 1 lies (100 - 45) + 130 = 185 units below the top
    // margin, times the scale. The formula must follow the chart's own layout.
    auto shown = [&](int point, int band, int value) {
        const int y = static_cast<int>((100 - value) * chart->Scale() + TDrawAnalgesia::kTopMargin +
                                       130 * band * chart->Scale());
        return form->ImageAnalgesia->Canvas().pixelColor(chart->LeftMargin() + point - 400, y) == trace;
    };
    EXPECT_TRUE(shown(430, 0, 25));
    EXPECT_TRUE(shown(480, 0, 75));
    // The counter-check: past the step the old level must be empty, or a filled area in the trace
    // colour would pass the other checks.
    EXPECT_FALSE(shown(480, 0, 25));
    EXPECT_TRUE(shown(430, 1, 45));
    EXPECT_TRUE(shown(430, 2, 85));
    SaveArchiveShot(*m_Main, QStringLiteral("analgesia_tab"));
}

TEST_F(ArchiveOnServer, NoDataEndsTheWaitAfterSixResends) {
    TFrmDocManager* form = OpenArchive();
    ASSERT_TRUE(WaitPatients(form, 6));
    // A true result keeps the request from the server. It is still counted as sent, so the client
    // sees silence while the test can count its attempts.
    m_Proxy->SetHold([](const TBytes& m) { return Starts(m, {2, 4, 3, 12}); });
    form->dbGridPatient->selectRow(4);  // 李四: one record of 200 points
    ASSERT_TRUE(PumpUntil([&] { return SentTable(12, 2026030208) == 1; }, 15000));
    ASSERT_TRUE(PumpUntil([&] { return form->WaitingForData(); }, 5000));
    // No data ever comes, so the wait can end only by the client giving up. The 30 seconds leave
    // room for the resends in real time.
    ASSERT_TRUE(PumpUntil([&] { return !form->WaitingForData(); }, 30000));
    // The first request and six resends.
    EXPECT_EQ(SentTable(12, 2026030208), 7u);
    // The range comes from monitor_dots (200 is within the chart's width).
    EXPECT_EQ(form->ScrollBar1->maximum(), 200);
    EXPECT_EQ(form->Document()->DocWritePos(), 0);
}

TEST_F(ArchiveOnServer, SearchDialogSendsEachModesText) {
    TFrmDocManager* form = OpenArchive();
    ASSERT_TRUE(WaitPatients(form, 6));
    form->BitBtn5Click();
    TFrmDocSearch* search = form->SearchDialog();
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(search->isVisible());
    SaveArchiveShot(*search, QStringLiteral("doc_search"));

    // Nothing typed: nothing sent.
    const size_t asked = Sent({2, 4, 4}).size();
    search->btnSearchClick();
    for (QRadioButton* r : {search->rdPhone, search->rdDocID, search->rdOutPID, search->rdInPID}) {
        r->setChecked(true);
        // Blanks do not count as typed text. They stand in the name field while the other modes
        // are chosen, and the remaining fields are empty.
        search->edName->setText("   ");
        search->btnSearchClick();
    }
    // A request sent by mistake would need a moment to reach the proxy, so the events run on
    // before the count is compared.
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(Sent({2, 4, 4}).size(), asked) << TextFrom(Sent({2, 4, 4}).back(), 3).toStdString();

    // Each mode's text; a typed text goes as typed, any field typed is enough.
    struct {
        QRadioButton* Radio;
        QLineEdit* Edit;
        const char* Typed;
        // The mode is the fourth byte of the request. It differs in each row, so waiting for one
        // message of that mode cannot be satisfied by an earlier row.
        int Mode;
        // A quote is doubled for SQL, while "%" and "_" go through and keep their meaning in LIKE:
        // Z1_0 finds the inpatient number Z100, as "_" stands for one character.
        const char* Wire;
        const char* Found;
    } modes[] = {
        {search->rdName, search->edName, "O'Neil", 7, "name like '%O''Neil%'", "O'Neil"},
        {search->rdPhone, search->edPhone, "139", 10, "phone like '%139%'", "李四"},
        {search->rdInPID, search->edInPID, "Z1_0", 5, "inpatient_id like '%Z1_0%'", "张三"},
        {search->rdOutPID, search->edOutPID, "M2%", 6, "outpatient_id like '%M2%%'", "李四"},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.Mode);
        // Text left by the row before would count as typed too, since one filled field is enough
        // to send, so the dialog is cleared first.
        search->btClearClick();
        m.Radio->setChecked(true);
        m.Edit->setText(QString::fromUtf8(m.Typed));
        search->btnSearchClick();
        ASSERT_TRUE(WaitSent({2, 4, 4, m.Mode}, 1));
        EXPECT_EQ(TextFrom(Sent({2, 4, 4, m.Mode}).back(), 4), QString::fromUtf8(m.Wire));
        // Each of these searches finds one patient, so the name is needed to tell the new reply
        // from the list before it; neighbouring rows therefore expect different names.
        ASSERT_TRUE(PumpUntil(
            [&] {
                return Rows(form->CdsSearchPatient()) == 1 &&
                       form->PatientModel()->Text(0, QStringLiteral("name")) == QString::fromUtf8(m.Found);
            },
            10000));
    }

    // Date range 1st to 3rd: up to the 4th at 00:00:00 included.
    search->btClearClick();
    search->rdDate->setChecked(true);
    search->dtBegin->setDate(QDate(2026, 3, 1));
    search->dtEnd->setDate(QDate(2026, 3, 3));
    search->btnSearchClick();
    ASSERT_TRUE(WaitSent({2, 4, 4, 2}, 1));
    EXPECT_EQ(TextFrom(Sent({2, 4, 4, 2}).back(), 4), "last_time between '2026-03-01' and '2026-03-04'");
    ASSERT_TRUE(WaitPatients(form, 2));
    QStringList found{form->PatientModel()->Text(0, QStringLiteral("name")),
                      form->PatientModel()->Text(1, QStringLiteral("name"))};
    // Sorted because only the set of patients found matters here, not the order of the reply.
    found.sort();
    EXPECT_EQ(found.join(','), "李四,王五");

    // A record number: patient, records and the skip; an unknown one empties both lists.
    ASSERT_TRUE(PumpUntil(
        [&] { return !Sent({2, 4, 1, 4}).empty() && TextFrom(Sent({2, 4, 1, 4}).back(), 4) == "a.p_id like '1004'"; },
        10000))
        << "the date search's first patient asks for her records";
    // Counted after the date search has asked for its first patient's records. Taken earlier, that
    // late request would look like one the record number search should have skipped.
    const size_t documents = Sent({2, 4, 1, 4}).size();
    search->rdDocID->setChecked(true);
    search->edDocID->setText("2026030208");
    search->btnSearchClick();
    ASSERT_TRUE(WaitSent({2, 4, 1, 3}, 1));
    // A search by record number sends the same condition twice, once for the patient and once for
    // the record. The patient's reply would normally ask for the full list of that patient's
    // records and overwrite the one found.
    EXPECT_EQ(TextFrom(Sent({2, 4, 4, 3}).back(), 4), "doc_id like '2026030208'");
    EXPECT_EQ(TextFrom(Sent({2, 4, 1, 3}).back(), 4), "doc_id like '2026030208'");
    ASSERT_TRUE(PumpUntil([&] { return form->PatientModel()->Text(0, QStringLiteral("name")) == "李四"; }, 10000));
    ASSERT_TRUE(WaitRecords(form, 1, "2026030208"));
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(Sent({2, 4, 1, 4}).size(), documents)
        << "the patient's own list is skipped: " << TextFrom(Sent({2, 4, 1, 4}).back(), 4).toStdString();
    search->edDocID->setText("777");
    search->btnSearchClick();
    ASSERT_TRUE(WaitPatients(form, 0));
    ASSERT_TRUE(WaitRecords(form, 0));

    // Counts: a day without filed records, and one with two.
    search->btnCountClick();
    EXPECT_TRUE(search->Panel2->isVisible());
    search->dtpDate->setDate(QDate(2025, 1, 1));
    search->btnCountSendClick();
    // The day without records comes first, so the "2" further down cannot be left over from it.
    ASSERT_TRUE(PumpUntil([&] { return search->edCount->text() == "0"; }, 10000));
    search->dtpDate->setDate(QDate(2026, 3, 4));
    search->btnCountSendClick();
    ASSERT_TRUE(PumpUntil([&] { return search->edCount->text() == "2"; }, 10000));
    search->btnRetClick();
    search->btnExitClick();
    EXPECT_FALSE(search->isVisible());
    // The field last held 777. Closing the dialog clears it, so the next opening starts empty.
    EXPECT_TRUE(search->edDocID->text().isEmpty());
}

TEST_F(ArchiveOnServer, ReportRequestOpensTheArchiveWithoutChangingThePage) {
    struct TSeen {
        int Made = 0, Printed = 0, Points = -1, Patients = -1;
    };
    // Static because a local class cannot use the automatic variables of its function. It outlives
    // the test body, hence the reset below for repeated runs.
    static TSeen seen;
    seen = {};
    // Takes the place of the report form: it notes what the record holds when the printing starts
    // and ends the pass at once.
    class TDouble : public QWidget, public IBedDocumentForm {
    public:
        void SetBedDocument(TBedDocument* doc) override { m_Doc = doc; }
        int ShowModal() override { return 0; }
        void AutoPrintAndUpload(TEvent finished) override {
            ++seen.Printed;
            // Read before finished() is called, as the archive may let go of the form and its
            // record once the pass has ended.
            seen.Points = m_Doc->DocWritePos();
            seen.Patients = m_Doc->CdsPatient()->RecordCount();
            finished();
        }
        TBedDocument* m_Doc = nullptr;
    };
    TClientFormRegistry::Register(QStringLiteral("TFrmPrintReportForm"), [](QWidget*, QWidget*) {
        ++seen.Made;
        return new TDouble;
    });
    QWidget* page = m_Main->PageControlMain->currentWidget();
    // The archive must not be open yet, or the test would not show that the request opens it.
    ASSERT_TRUE(TClientFormRegistry::OpenForms(QStringLiteral("TFrmDocManager"), m_Main.get()).empty());
    auto blocks = archivetest::DataBlocks("2026030208", QByteArray(200, char(140)), QByteArray(200, char(30)));
    auto patient = ParamTable({{"p_id", ftString}, {"name", ftString}}, {{"1002", "李四"}});
    auto document = ParamTable({{"doc_id", ftString}, {"post_status", ftInteger}}, {{"2026030208", 0}});
    auto events = ParamTable({{"doc_id", ftString}, {"doc_pos", ftInteger}}, {});
    // The order is fixed: data blocks, patient, record, events. The lengths in the header follow
    // the same order and are the only marks between the streams. The event table has no rows,
    // which must be accepted too.
    TBytes streams[4] = {archivetest::Packed({}, *blocks), archivetest::Packed({}, *patient),
                         archivetest::Packed({}, *document), archivetest::Packed({}, *events)};
    // Two command bytes and four lengths of four bytes make the 18 bytes of the header; the
    // streams are appended behind it.
    TBytes request(18, 0);
    request[0] = 1;
    request[1] = 118;
    for (int i = 0; i < 4; ++i) {
        const auto n = static_cast<std::uint32_t>(streams[i].size());
        // The lowest byte goes first: a length of 300, or 0x12C, is written as 2C 01 00 00.
        for (int b = 0; b < 4; ++b) request[2 + 4 * i + b] = static_cast<std::uint8_t>(n >> (8 * b));
        request.insert(request.end(), streams[i].begin(), streams[i].end());
    }
    ASSERT_TRUE(m_Proxy->Inject(request));
    ASSERT_TRUE(PumpUntil([&] { return seen.Printed == 1; }, 10000));
    EXPECT_EQ(seen.Made, 1);
    EXPECT_EQ(seen.Points, 200);
    EXPECT_EQ(seen.Patients, 1);
    EXPECT_EQ(m_Main->PageControlMain->currentWidget(), page);
    EXPECT_EQ(TClientFormRegistry::OpenForms(QStringLiteral("TFrmDocManager"), m_Main.get()).size(), 1u);
    // Time for a second pass, which would raise the count checked next.
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(seen.Printed, 1);
    // The registry is shared by the whole process, so an entry left here would reach the tests
    // that follow.
    TClientFormRegistry::Unregister(QStringLiteral("TFrmPrintReportForm"));
}

// The delete button by the user's rights.
std::string RightCaseName(const ::testing::TestParamInfo<std::pair<const char*, bool>>& info) {
    // The names belong to the values by position, so the array needs an entry for each value in
    // the same order. The SQL itself cannot serve, since test names allow no blanks or quotes.
    const char* const names[] = {"Granted", "NotGranted", "NoActionRow"};
    return names[info.index];
}

class ArchiveDeleteRight : public ArchiveOnServer, public ::testing::WithParamInterface<std::pair<const char*, bool>> {
protected:
    // Replaces the fixture's own SetUp so that the statement of the case is handed over at the
    // start, before the window reads the user's rights. An empty text is the case with nothing
    // taken away.
    void SetUp() override { Start(GetParam().first); }
};

TEST_P(ArchiveDeleteRight, ShowsTheDeleteButtonOnlyWithTheRight) {
    TFrmDocManager* form = OpenArchive();
    ASSERT_NE(form, nullptr);
    // isVisibleTo asks whether the widget would show if the form did, so the result does not
    // depend on the page in front. The picture and its caption have to agree.
    EXPECT_EQ(form->Image3->isVisibleTo(form), GetParam().second);
    EXPECT_EQ(form->Label1->isVisibleTo(form), GetParam().second);
}

// The button disappears both when the role has lost the action and when the action itself is not
// in the database, so a missing row counts as no right.
INSTANTIATE_TEST_SUITE_P(
    Rights, ArchiveDeleteRight,
    ::testing::Values(std::pair<const char*, bool>{"", true},
                      std::pair<const char*, bool>{"DELETE FROM sys_role_action WHERE action_sysid = 140", false},
                      std::pair<const char*, bool>{"DELETE FROM sys_action WHERE `name` = 'actDocumentDelete'",
                                                   false}),
    RightCaseName);

// The patient-document editor over the archive's loaded record: its tables
// through the archive's requests, the users through its own, the fields.
TEST_F(ArchiveOnServer, EditorLoadsTheArchivesRecord) {
    TFrmDocManager* form = OpenArchive();
    ASSERT_TRUE(WaitPatients(form, 6));
    form->dbGridPatient->selectRow(1);
    ASSERT_TRUE(WaitRecords(form, 3, "2026030410"));
    ASSERT_TRUE(PumpUntil([&] { return !form->WaitingForData() && Rows(form->Document()->CdsPatient()) == 1; },
                          15000));
    // Marks the end of the archive's own loading, so that the requests compared below are those
    // made for the editor.
    const size_t before = m_Proxy->FromClient().size();
    m_Main->OpenDocInfo(form->Document());
    QWidget* shown = m_Main->findChild<QWidget*>(QStringLiteral("FrmDocInfo"));
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return shown->isVisible(); }, 15000)) << ClientLogText().toStdString();
    auto* editor = qobject_cast<TFrmDocumentInfo*>(shown);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Origin(), "DocManager");
    // Pairs of table number and key, with -1 for the request for the users, which has another
    // command. One list for both kinds also fixes that the users are asked for last.
    std::vector<std::pair<int, std::int32_t>> asked;
    const std::vector<TBytes> sent = m_Proxy->FromClient();
    for (size_t i = before; i < sent.size(); ++i) {
        if (Starts(sent[i], {2, 4, 3})) asked.emplace_back(sent[i][3], KeyOf(sent[i]));
        if (Starts(sent[i], {2, 2, 3, 1})) asked.emplace_back(-1, 0);
    }
    const std::vector<std::pair<int, std::int32_t>> order = {{11, 2026030410}, {10, 1001},       {14, 2026030410},
                                                             {17, 2026030410}, {15, 2026030410}, {38, 2026030410},
                                                             {-1, 0}};
    EXPECT_EQ(asked, order);
    EXPECT_EQ(editor->edName->text(), "张三");
    EXPECT_EQ(editor->edInpatient->text(), "Z100");
    EXPECT_EQ(editor->DBEdit1->text(), "2026030410");
    EXPECT_EQ(editor->edBirthday->value(), 30);
    EXPECT_EQ(editor->m_PreGestation, "38+1") << "the patient's last menses";
    EXPECT_TRUE(editor->Panel11->isVisible()) << "the administrator may edit";
    EXPECT_GT(editor->ComboBox5->count(), 0);
    editor->PageControlMain->setCurrentWidget(editor->TabSheet1);
    SaveClientScreenshot(*editor, QStringLiteral("editor/archive_document"));
}

// The editor over the archive's record adds an event and a dictionary entry:
// both reach the database through the archive's save and come back.
TEST_F(ArchiveOnServer, EditorAddsAnEventAndADictionaryEntry) {
    TFrmDocManager* form = OpenArchive();
    ASSERT_TRUE(WaitPatients(form, 6));
    form->dbGridPatient->selectRow(1);
    ASSERT_TRUE(WaitRecords(form, 3, "2026030410"));
    ASSERT_TRUE(PumpUntil([&] { return !form->WaitingForData() && Rows(form->Document()->CdsPatient()) == 1; },
                          15000));
    m_Main->OpenDocInfo(form->Document());
    auto* editor = m_Main->findChild<TFrmDocumentInfo*>(QStringLiteral("FrmDocInfo"));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return editor->isVisible(); }, 15000)) << ClientLogText().toStdString();
    // The count before the addition; the wait further down expects one more than this.
    const int stored = Rows(form->Document()->CdsDocumentEvent());
    ASSERT_GT(stored, 0);

    // Point 300 is 300 * 0.8 = 240 seconds into the record, which gives the 4 minutes and, from a
    // start at 10:00:00, the 10:04:00 checked below.
    editor->EditPosition->setValue(300);
    editor->EditEventName->setText(QStringLiteral(" 翻身 "));
    editor->btnAddClick();
    // A connection of the test's own reads what was really stored, independent of what the editor
    // displays.
    TDbConnection conn(DbTestSettings(*m_Db));
    ASSERT_TRUE(conn.Open());
    TDbRows rows;
    const char* select =
        "SELECT event_type, fhr_no, event_name, local_time, DATE_FORMAT(happen_time, '%Y-%m-%d %H:%i:%s') "
        "FROM document_event WHERE doc_id = 2026030410 AND doc_pos = 300";
    ASSERT_TRUE(PumpUntil(
        [&] {
            // Emptied on each try so that rows of an earlier attempt cannot be counted.
            rows = {};
            return conn.Query(select, rows).Ok() && rows.RowCount() == 1;
        },
        15000));
    const std::vector<TDbValue>& row = rows.Rows.front();
    EXPECT_EQ(row[0].AsInteger(), 1);
    EXPECT_EQ(row[1].AsInteger(), 0);
    EXPECT_EQ(row[2].AsText(), " 翻身 ") << "stored with its blanks";
    EXPECT_EQ(row[3].AsText(), "0时4分0秒");
    EXPECT_EQ(row[4].AsText(), "2026-03-04 10:04:00");
    ASSERT_TRUE(PumpUntil([&] { return editor->DsDocumentEvent->rowCount() == stored + 1; }, 15000))
        << "the events come back from the server";
    // The same position again: a point takes one event, so the second attempt ends in a message
    // box.
    editor->btnAddClick();
    EXPECT_EQ(m_Boxes.Boxes().back().Text, QStringLiteral("此处已有事件记录，请选择其他时间点！"));

    // A dictionary entry: the next id after the largest, saved and asked for again.
    // The dictionary is there or on its way (the editor's show asks for it anew).
    TDbRows largest;
    // Read before the entry is added; afterwards the maximum would already include it.
    ASSERT_TRUE(conn.Query("SELECT MAX(sys_id) FROM dic_event", largest).Ok());
    const std::int64_t next = largest.Rows.front()[0].AsInteger() + 1;
    // The answer is set first because N1Click opens the input box and needs it during the call.
    // CancelInput afterwards keeps the answer from serving a later box.
    m_Boxes.SetInputAnswer(QStringLiteral("胎头吸引"));
    editor->N1Click();
    m_Boxes.CancelInput();
    TDbRows added;
    ASSERT_TRUE(PumpUntil(
        [&] {
            added = {};
            return conn.Query("SELECT sys_id, out_id, event_type FROM dic_event WHERE event_name = '胎头吸引'", added)
                       .Ok() &&
                   added.RowCount() == 1;
        },
        15000));
    EXPECT_EQ(added.Rows.front()[0].AsInteger(), next);
    EXPECT_EQ(added.Rows.front()[1].AsInteger(), next);
    EXPECT_EQ(added.Rows.front()[2].AsInteger(), 1);
    ASSERT_TRUE(PumpUntil([&] { return editor->CdsDicEvent()->Locate(QStringLiteral("event_name"), QStringLiteral("胎头吸引")); },
                          15000))
        << "the saved dictionary is shown";
}
