// The patient-document editor opened from the archive of the real client
// window against the real server: the search of stored patients, taking one
// into an unfiled record, a changed identity moving a record to a new
// patient with its change record, the doctor, the ids that never come and
// the notices a save sends.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QDateTimeEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>

#include <algorithm>

#include "uArchiveServerFixture.h"
#include "uClientOnServer.h"
#include "uMonitorForm.h"
#include "uMonitoringForms.h"
#include "uPacedCtgBed.h"
#include "uArchiveTestSupport.h"
#include "uBedDocument.h"
#include "uCodePage.h"
#include "uDocumentInfo.h"
#include "uWebFake.h"

namespace {

// The XML text of a change record [2,3,9,L,text,0].
QString AlterText(const TBytes& m) {
    // The shortest possible message is 8 bytes: three header bytes, four length bytes and the
    // closing zero. Anything shorter gives an empty string, so the XML comparison in the test
    // fails without reading past the end.
    if (m.size() < 8) return {};
    // The length is little-endian in bytes 3 to 6. Byte 6 is cast to unsigned before its shift,
    // because a value of 0x80 or more shifted by 24 would not fit a signed int.
    const std::uint32_t length = m[3] | (m[4] << 8) | (m[5] << 16) | (static_cast<std::uint32_t>(m[6]) << 24);
    // The length counts the text alone, so a text of 100 bytes makes a message of exactly 108. A
    // wrong total or a missing closing zero returns a marker that shows up in the failed
    // comparison.
    if (m.size() != length + 8 || m.back() != 0) return QStringLiteral("<bad length>");
    // The text travels in the system's ANSI code page.
    return QString::fromStdString(
        CodePage::AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(m.data() + 7), length)));
}

}  // namespace

// Fixture for the tests that reach the editor through the archive. OpenEditor selects the patient
// and the record, then hooks the editor's end-of-save callback; Save presses OK and waits for that
// callback to add to m_SaveEnds. The database is read apart from the client, so the tests check
// what the server really stored.
class EditorOnServer : public ArchiveOnServer {
protected:
    // The tag and the client settings are filled in before Start is called, as it gets neither as
    // an argument.
    void SetUp() override {
        m_Tag = "docinfo";
        m_ClientSections = "[System]\nCheckIDActive=0\n";
        // New patients from 2001; every patient filed within the search's year.
        Start("INSERT INTO sys_id_create (table_name, max_id) VALUES ('patient', 2000) "
              "ON DUPLICATE KEY UPDATE max_id = 2000;"
              "UPDATE patient SET create_time = NOW() - INTERVAL 10 DAY WHERE p_id <> '1000';"
              "UPDATE patient SET create_time = NOW() - INTERVAL 400 DAY WHERE p_id = '1005';"
              "UPDATE patient SET last_menses = '2025-06-10' WHERE p_id = '1002';"
              "UPDATE document SET IsHis = 1, p_HIS_check_id = 'CHK''9' WHERE doc_id = '2026030208';",
              0);
    }
    // Opens a connection for the one statement and closes it before returning, so nothing is kept
    // between polls. Values come back as text, which is why expected counts are written as "1" and
    // not 1.
    std::vector<std::vector<std::string>> Db(const std::string& sql) {
        MYSQL* c = m_Db->Connect();
        auto rows = kvtest::QueryRows(c, sql);
        mysql_close(c);
        return rows;
    }
    // The server stores a save some time after the client sends it, so the query is run again
    // until it matches or 15 seconds pass. The comparison is exact, row order included, so a query
    // that returns several rows needs an ORDER BY.
    bool WaitDb(const std::string& sql, const std::vector<std::vector<std::string>>& rows) {
        return PumpUntil([&] { return Db(sql) == rows; }, 15000);
    }
    // The archive's patient and record, loaded, then the editor on them.
    TFrmDocumentInfo* OpenEditor(const QString& pId, const QString& docId) {
        // Returns null when the archive, the rows or the editor do not appear in time, and callers
        // must check that before using the result.
        TFrmDocManager* archive = OpenArchive();
        if (!archive) return nullptr;
        // Finds the grid row of a value by walking the data set. RecNo counts from 1 and grid rows
        // from 0, hence the minus 1: a match at RecNo 3 is row 2. A closed set, a missing field or
        // no match gives -1, and with duplicates the last match wins.
        auto rowOf = [](TClientDataSet* set, const char* field, const QString& value) {
            if (!set->Active()) return -1;
            TField* f = set->FindField(QString::fromLatin1(field));
            // The walk moves the set's cursor, so the position is kept here and put back after the
            // loop; otherwise each poll would leave the set on another record.
            const int keep = set->RecNo();
            int found = -1;
            for (set->First(); f && !set->Eof(); set->Next())
                if (f->AsString() == value) found = set->RecNo() - 1;
            set->SetRecNo(keep);
            return found;
        };
        // The condition is polled and gets one step further as data arrives: the patient row, then
        // the record row, then the loaded document. It returns false at the first step not ready
        // yet.
        const bool found = PumpUntil(
            [&] {
                const int patient = rowOf(archive->CdsSearchPatient(), "p_id", pId);
                if (patient < 0) return false;
                // Selecting is skipped when the row is already current, so repeated polling does
                // not select the same patient over and over.
                if (archive->dbGridPatient->currentIndex().row() != patient) archive->dbGridPatient->selectRow(patient);
                const int record = rowOf(archive->CdsSearchDocument(), "doc_id", docId);
                if (record < 0) return false;
                if (archive->DBGrid3->currentIndex().row() != record) archive->DBGrid3->selectRow(record);
                TClientDataSet* loaded = archive->Document()->CdsDocument();
                // One loaded row is not enough, since it could belong to a record selected
                // earlier; its doc_id must be the one asked for, with no request of the archive
                // still waiting.
                return !archive->WaitingForData() && Rows(loaded) == 1 &&
                       loaded->FieldByName(QStringLiteral("doc_id"))->AsString() == docId;
            },
            20000);
        if (!found) return nullptr;
        m_Main->OpenDocInfo(archive->Document());
        auto* editor = m_Main->findChild<TFrmDocumentInfo*>(QStringLiteral("FrmDocInfo"));
        if (!editor || !PumpUntil([&] { return editor->isVisible(); }, 15000)) return nullptr;
        editor->SetIdPassMs(20);
        editor->SetNameLookMs(20);
        // Save relies on this callback: it sees a finished save by the growth of m_SaveEnds. It is
        // set on each opening, along with the short timings.
        editor->OnSaveEnded = [this](bool saved) { m_SaveEnds.push_back(saved); };
        return editor;
    }
    // The count is taken before the click, so the end of an earlier save is not mistaken for this
    // one. False means either a refused save or no end within 30 seconds; tests that expect a
    // refusal therefore check the message box as well.
    bool Save(TFrmDocumentInfo* editor) {
        const size_t before = m_SaveEnds.size();
        editor->btnOk->click();
        return PumpUntil([&] { return m_SaveEnds.size() > before; }, 30000) && m_SaveEnds.back();
    }
    // Gives an empty string when no box has been shown, so it can be used in failure messages at
    // any time.
    QString LastBox() {
        const auto boxes = m_Boxes.Boxes();
        return boxes.empty() ? QString() : boxes.back().Text;
    }
    std::vector<bool> m_SaveEnds;
};

// Follows one changed name through all its effects: the database rows, the change record, the
// server's log line and the archive's refresh requests, in that order.
TEST_F(EditorOnServer, ChangedNameMovesTheRecordToANewPatientOnce) {
    TFrmDocumentInfo* editor = OpenEditor(QStringLiteral("1001"), QStringLiteral("2026030410"));
    ASSERT_NE(editor, nullptr) << ClientLogText().right(3000).toStdString();
    // Marks where the traffic of this save begins, so the requests made while the archive was
    // loading are left out of the refresh check further down.
    const size_t requestsBefore = m_Proxy->FromClient().size();
    editor->btnModify->click();
    EXPECT_TRUE(editor->Panel10->isEnabled());
    editor->edName->setText(QStringLiteral("张三丰"));
    ASSERT_TRUE(Save(editor)) << LastBox().toStdString() << ClientLogText().right(3000).toStdString();
    EXPECT_FALSE(editor->isVisible());

    // The old patient keeps her name and loses the record; the new one has it.
    EXPECT_TRUE(WaitDb("SELECT p_id, name, max_times FROM patient WHERE p_id IN ('1001', '2001') ORDER BY p_id",
                       {{"1001", "张三", "2"}, {"2001", "张三丰", "1"}}))
        << ClientLogText().right(3000).toStdString();
    // For the new patient this is record number 1, so times and comment start again. alter_times
    // goes to 1, the value that makes a further identity change be refused.
    EXPECT_TRUE(WaitDb("SELECT p_id, times, comment, alter_times FROM document WHERE doc_id = '2026030410'",
                       {{"2001", "1", "第1次", "1"}}));
    // WaitSent returns once one change record has gone out; the size check after it makes sure
    // there is no second one.
    ASSERT_TRUE(WaitSent({2, 3, 9}, 1));
    const auto alter = Sent({2, 3, 9});
    ASSERT_EQ(alter.size(), 1u);
    const QString xml = AlterText(alter.front());
    // The age was not touched, so there is no AGE element: apart from the ids, the record names
    // what changed and nothing else.
    EXPECT_EQ(xml.toStdString(), std::string("<?xml version=\"1.0\"?><AlterInfo><DOCID docId=\"2026030410\"/>"
                                  "<PID prePId=\"1001\" afterPId=\"2001\"/>"
                                  "<NAME preName=\"张三\" afterName=\"张三丰\"/></AlterInfo>\n"));
    // The server's audit line is the record's.
    ASSERT_TRUE(PumpUntil(
        [&] {
            return QString::fromStdString(m_Server->LogText())
                .contains(QStringLiteral("档案号:2026030410 修改孕妇信息 p_id:1001 改为:2001 姓名:张三 改为:张三丰"));
        },
        10000))
        << m_Server->LogText();
    // Every open archive asks for the saved record and its patient.
    ASSERT_TRUE(WaitSent({2, 4, 1, 3}, 1));
    // Each entry is the third byte of the message followed by its text, so {2,4,4,3} gives
    // "4doc_id like ..." and {2,4,1,3} gives "1doc_id like ...". Comparing the whole list checks
    // the order, the count and the text together.
    std::vector<QString> refresh;
    const auto sent = m_Proxy->FromClient();
    for (size_t i = requestsBefore; i < sent.size(); ++i)
        if ((Starts(sent[i], {2, 4, 4, 3}) || Starts(sent[i], {2, 4, 1, 3})))
            refresh.push_back(QString::number(sent[i][2]) + TextFrom(sent[i], 4));
    EXPECT_EQ(refresh, (std::vector<QString>{QStringLiteral("4doc_id like '2026030410'"),
                                             QStringLiteral("1doc_id like '2026030410'")}));
    // The client logs ids, never the names, at INFO.
    for (const QString& line : ClientLogText().split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("张三丰"))) EXPECT_FALSE(line.contains(QStringLiteral("INFO"))) << line.toStdString();
}

// Two saves of the same record: the first without an edit, the second with the age alone changed.
TEST_F(EditorOnServer, AgeAloneRecordsTheAgeAndNothingChangedRecordsNothing) {
    TFrmDocumentInfo* editor = OpenEditor(QStringLiteral("1001"), QStringLiteral("2026030410"));
    ASSERT_NE(editor, nullptr);
    editor->btnModify->click();
    ASSERT_TRUE(Save(editor)) << LastBox().toStdString();
    // The archive's refresh goes out after where the change record would.
    ASSERT_TRUE(WaitSent({2, 4, 1, 3}, 1));
    EXPECT_TRUE(Sent({2, 3, 9}).empty()) << "nothing changed: no change record";
    EXPECT_TRUE(WaitDb("SELECT p_id, times FROM document WHERE doc_id = '2026030410'", {{"1001", "3"}}));
    // An unchanged save must not create a patient. The second half depends on this too, since it
    // expects 2001 to be still free.
    EXPECT_EQ(Db("SELECT COUNT(*) FROM patient WHERE p_id = '2001'"), (std::vector<std::vector<std::string>>{{"0"}}));

    // A successful save hides the editor, so it is opened again on the record, which is still with
    // patient 1001.
    editor = OpenEditor(QStringLiteral("1001"), QStringLiteral("2026030410"));
    ASSERT_NE(editor, nullptr);
    editor->btnModify->click();
    // One year more, 30 to 31, is an identity change by itself: the record moves to a new patient
    // although the name stays the same, and the XML has AGE but no NAME.
    editor->edBirthday->setValue(editor->edBirthday->value() + 1);
    ASSERT_TRUE(Save(editor)) << LastBox().toStdString();
    ASSERT_TRUE(WaitSent({2, 3, 9}, 1));
    const auto alter = Sent({2, 3, 9});
    ASSERT_EQ(alter.size(), 1u);
    EXPECT_EQ(AlterText(alter.front()).toStdString(),
              std::string("<?xml version=\"1.0\"?><AlterInfo><DOCID docId=\"2026030410\"/>"
                             "<PID prePId=\"1001\" afterPId=\"2001\"/><AGE preAge=\"30\" afterAge=\"31\"/></AlterInfo>\n"));
    EXPECT_TRUE(WaitDb("SELECT p_id, alter_times FROM document WHERE doc_id = '2026030410'", {{"2001", "1"}}));
}

TEST_F(EditorOnServer, ASecondIdentityChangeIsRefused) {
    (void)Db("UPDATE document SET alter_times = 1 WHERE doc_id = '2026030410'");
    // The editor is opened after the direct update, so the record it loads already counts one
    // change.
    TFrmDocumentInfo* editor = OpenEditor(QStringLiteral("1001"), QStringLiteral("2026030410"));
    ASSERT_NE(editor, nullptr);
    editor->btnModify->click();
    editor->edName->setText(QStringLiteral("别人"));
    EXPECT_FALSE(Save(editor));
    EXPECT_EQ(LastBox(), QStringLiteral("孕妇历史信息只能被修改一次,不能再被修改！"));
    // After a refusal the editor stays open with OK enabled, so the user can go on from the values
    // entered.
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->btnOk->isEnabled());
    EXPECT_TRUE(Sent({2, 4, 2}).empty()) << "nothing handed over";
}

TEST_F(EditorOnServer, SearchSendsEachRadiosTextAndListsTheServersRows) {
    // Patient 1000 holds the records not yet filed under a real patient, which is what enables
    // btnGet here.
    TFrmDocumentInfo* editor = OpenEditor(QStringLiteral("1000"), QStringLiteral("2026030108"));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->btnGet->isEnabled()) << "an unfiled record";
    editor->btnGet->click();
    EXPECT_EQ(editor->PageControl1->currentWidget(), editor->TabSheet5);
    EXPECT_EQ(editor->Button2->text(), QStringLiteral("调入档案"));
    // Reads the captured traffic anew at each call, so it can be used inside a polling condition.
    auto searches = [&] { return Sent({2, 2, 2}); };
    // The name radio with an empty name: the newest 100.
    ASSERT_TRUE(PumpUntil([&] { return !searches().empty(); }, 10000));
    // Byte 4 of a search message is the kind of search and the criteria text follows from byte 5;
    // the cases below check both.
    EXPECT_EQ(searches().back()[4], 8);
    EXPECT_EQ(TextFrom(searches().back(), 5), QStringLiteral("order by last_time desc limit 100"));
    ASSERT_TRUE(PumpUntil([&] { return Rows(editor->CdsSearchPatient()) == 5; }, 10000));
    EXPECT_EQ(editor->dsSearch->Text(0, QStringLiteral("name")), QStringLiteral("张三"));

    // Ten characters are kept, the date without the time, because the time of day moves on between
    // this line and the search.
    const QString yearAgo = DateTimeToText(NowDateTime() - 365).left(10);
    // Criteria is the expected start of the text, up to the opening quote of the date. The name
    // case goes in with blanks around it and must come out trimmed, with its apostrophe doubled
    // for SQL. The phone case has a name filled in as well, which must not get into a phone
    // search. Text is used for the two patient-number boxes alone.
    struct {
        QRadioButton* TFrmDocumentInfo::*Radio;
        const char* Name;
        const char* Box;
        QString Text;
        int Kind;
        const char* Criteria;
        int RowsFound;
    } cases[] = {
        {&TFrmDocumentInfo::rdName, " O'Neil ", "", "O'Neil", 7, "name like '%O''Neil%' and create_time > '", 1},
        {&TFrmDocumentInfo::rdPhone, "李", "", "", 10, "phone like '%%' and create_time > '", 2},
        {&TFrmDocumentInfo::rdOutPID, "", "M200", "M200", 6, "outpatient_id like '%M200%' and create_time > '", 1},
        {&TFrmDocumentInfo::rdInPID, "", "Z1", "Z1", 5, "inpatient_id like '%Z1%' and create_time > '", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Criteria);
        editor->Button1->click();
        (editor->*c.Radio)->setChecked(true);
        editor->edSearchName->setText(QString::fromUtf8(c.Name));
        editor->edSearchOutPID->setText(c.Radio == &TFrmDocumentInfo::rdOutPID ? c.Text : QString());
        editor->edSearchInPID->setText(c.Radio == &TFrmDocumentInfo::rdInPID ? c.Text : QString());
        const size_t before = searches().size();
        // Closing the set drops the rows of the case before. Two neighbouring cases both expect 1
        // row, so without this the wait could pass on old data.
        editor->CdsSearchPatient()->Close();
        editor->btnSearch->click();
        ASSERT_TRUE(PumpUntil([&] { return searches().size() > before; }, 10000));
        const TBytes m = searches().back();
        EXPECT_EQ(m[4], c.Kind);
        const QString text = TextFrom(m, 5);
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.Criteria))) << text.toStdString();
        EXPECT_TRUE(text.mid(QString::fromUtf8(c.Criteria).size()).startsWith(yearAgo)) << text.toStdString();
        EXPECT_TRUE(PumpUntil([&] { return Rows(editor->CdsSearchPatient()) == c.RowsFound; }, 10000))
            << Rows(editor->CdsSearchPatient());
        // The trimmed name is also written back to the box, with a single apostrophe: the doubling
        // is for the SQL text alone.
        if (c.Radio == &TFrmDocumentInfo::rdName) EXPECT_EQ(editor->edSearchName->text().toStdString(), "O'Neil");
    }
    // Four blank boxes send nothing: the date search after them is the next one out.
    editor->Button1->click();
    editor->rdPhone->setChecked(true);
    editor->edSearchPhone->setText(QStringLiteral("   "));
    // Counted before the blank search and compared after the date search. Exactly one more message
    // then proves that the blank one sent nothing, without waiting for a silence.
    const size_t before = searches().size();
    editor->btnSearch->click();
    EXPECT_EQ(editor->edSearchPhone->text(), QString());
    // The date radio: up to the day after the last.
    editor->rdDate->setChecked(true);
    editor->dtBegin->setDate(QDate(2026, 3, 2));
    editor->dtEnd->setDate(QDate(2026, 3, 3));
    editor->CdsSearchPatient()->Close();
    editor->btnSearch->click();
    ASSERT_TRUE(PumpUntil([&] { return searches().size() > before; }, 10000));
    ASSERT_EQ(searches().size(), before + 1);
    EXPECT_EQ(searches().back()[4], 2);
    EXPECT_EQ(TextFrom(searches().back(), 5), QStringLiteral("last_time between '2026-03-02' and '2026-03-04'"));
    // 王五's last_time is 2026-03-04 00:00:00 itself; 赵六's, a second later, is not in.
    EXPECT_TRUE(PumpUntil([&] { return Rows(editor->CdsSearchPatient()) == 2; }, 10000));
    EXPECT_EQ(editor->dsSearch->Text(0, QStringLiteral("name")).toStdString(), "王五");
    EXPECT_EQ(editor->dsSearch->Text(1, QStringLiteral("name")).toStdString(), "李四");
    SaveClientScreenshot(*editor, QStringLiteral("editor/search"));

    // Taking 李四 into the unfiled record: her next record.
    editor->GrdSearch->selectRow(1);
    editor->Button2->click();
    ASSERT_TRUE(PumpUntil([&] { return editor->m_PatientTaken; }, 10000));
    EXPECT_EQ(m_Boxes.Boxes().back().Text.toStdString(), "是否确定调入档案：李四");
    EXPECT_EQ(editor->PageControl1->currentWidget(), editor->TabSheet4);
    EXPECT_EQ(editor->edName->text(), QStringLiteral("李四"));
    // She had one record before, so this one becomes her second; the database checks after the
    // save expect the same number.
    EXPECT_EQ(editor->edComment->text(), QStringLiteral("第2次"));
    ASSERT_TRUE(Save(editor)) << LastBox().toStdString();
    EXPECT_TRUE(WaitDb("SELECT p_id, times, comment FROM document WHERE doc_id = '2026030108'",
                       {{"1002", "2", "第2次"}}));
    EXPECT_TRUE(WaitDb("SELECT max_times FROM patient WHERE p_id = '1002'", {{"2"}}));
    // This request goes out after the place where a change record would, so once it is seen the
    // absence of one is certain and not just early.
    ASSERT_TRUE(WaitSent({2, 4, 1, 3}, 1));
    EXPECT_TRUE(Sent({2, 3, 9}).empty()) << "the taken patient's identity is unchanged";
}

// Saving a doctor must write the dispatch row and reload it, while pressing again with the same
// doctor must do neither.
TEST_F(EditorOnServer, DoctorIsSavedAndReloaded) {
    TFrmDocumentInfo* editor = OpenEditor(QStringLiteral("1001"), QStringLiteral("2026030410"));
    ASSERT_NE(editor, nullptr);
    auto doctors = ParamTable({{"doctorid", ftInteger}, {"name", ftString}},
                              {{11, QStringLiteral("甲医生")}, {12, QStringLiteral("乙医生")}});
    // The doctor list is built here and handed to the editor as if the server had answered, so the
    // ids 11 and 12 are known. Index 1 in the box is then doctor 12.
    const archivetest::TBytes reply = archivetest::Packed({2, 2, 1, 37}, *doctors);
    editor->ProcessServerReply(reply.data(), int(reply.size()));
    editor->ComboBoxDoctor->setCurrentIndex(1);
    const size_t reloads = SentTable(38, 2026030410);
    editor->Button5->click();
    EXPECT_TRUE(WaitDb("SELECT doc_id, doctorid FROM dispatch", {{"2026030410", "12"}}));
    EXPECT_TRUE(PumpUntil([&] { return SentTable(38, 2026030410) > reloads; }, 10000));
    // The second press has to wait until the reloaded row is in the data set, so that it starts
    // from the saved doctor and late traffic of the first press is not counted against it.
    ASSERT_TRUE(PumpUntil(
        [&] { return Rows(editor->BedDocument()->CdsDispatch()) == 1 && SentTable(38, 2026030410) > reloads; },
        10000));
    // The same doctor again: nothing sent, nothing reloaded (a search goes out after it).
    const size_t saves = Sent({2, 4, 2, 38}).size();
    const size_t reloadsAfter = SentTable(38, 2026030410);
    const size_t searches = Sent({2, 2, 2}).size();
    editor->Button5->click();
    // The search serves as a marker: anything the second press sent would have gone out before it,
    // so the counts can be compared as soon as it is seen.
    editor->btnSearchClick();
    ASSERT_TRUE(PumpUntil([&] { return Sent({2, 2, 2}).size() > searches; }, 10000));
    EXPECT_EQ(Sent({2, 4, 2, 38}).size(), saves);
    EXPECT_EQ(SentTable(38, 2026030410), reloadsAfter);
}

// A save that gets no id must change nothing and lose nothing: the editor stays open with the new
// name, and a second press completes the move.
TEST_F(EditorOnServer, IdsThatNeverComeKeepTheValuesForTheNextPress) {
    TFrmDocumentInfo* editor = OpenEditor(QStringLiteral("1001"), QStringLiteral("2026030410"));
    ASSERT_NE(editor, nullptr);
    // The pass time is cut from 20 to 2 ms so that giving up does not take long; it is set back
    // before the second press.
    editor->SetIdPassMs(2);
    // Holds the client's id requests at the proxy, so no new id can reach the editor. Other
    // messages still pass.
    m_Proxy->SetHold([](const TBytes& m) { return Starts(m, {2, 4, 3, 13}); });
    editor->btnModify->click();
    editor->edName->setText(QStringLiteral("张三丰"));
    EXPECT_FALSE(Save(editor));
    EXPECT_EQ(LastBox(), QStringLiteral("保存失败，无法生成编号"));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->btnOk->isEnabled());
    EXPECT_EQ(editor->edName->text(), QStringLiteral("张三丰"));
    // No {2,4,2} message may go out before the ids are there, otherwise the database would hold
    // half of the move.
    EXPECT_TRUE(Sent({2, 4, 2}).empty());
    // The id table answers again: the next press saves the same move, once.
    m_Proxy->SetHold({});
    editor->SetIdPassMs(20);
    ASSERT_TRUE(Save(editor)) << LastBox().toStdString();
    EXPECT_TRUE(WaitDb("SELECT p_id, name, max_times FROM patient WHERE p_id IN ('1001', '2001') ORDER BY p_id",
                       {{"1001", "张三", "2"}, {"2001", "张三丰", "1"}}))
        << "moved once, with the id the server gave";
    EXPECT_TRUE(WaitDb("SELECT p_id FROM document WHERE doc_id = '2026030410'", {{"2001"}}));
}

TEST_F(EditorOnServer, HisRecordSaveTellsTheServerAndTheReplacedPatientLosesARecord) {
    TFrmDocumentInfo* editor = OpenEditor(QStringLiteral("1002"), QStringLiteral("2026030208"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->edName->text().toStdString(), "李四");
    // Set by hand here; in the HIS import test below the editor fills it itself when another
    // patient takes over the record.
    editor->m_ReplacedPId = QStringLiteral("1003");
    ASSERT_TRUE(Save(editor)) << LastBox().toStdString();
    // Waiting for the message that lowers the count is enough for both checks: the notice read
    // next is expected to have gone out by then.
    ASSERT_TRUE(WaitSent({2, 2, 4}, 1));
    const auto notices = Sent({2, 20, 5});
    ASSERT_EQ(notices.size(), 1u);
    // The check id was stored with one apostrophe and must arrive with one, since this is plain
    // text and not part of an SQL statement.
    EXPECT_EQ(TextFrom(notices.front(), 3), QStringLiteral("CHK'9"));
    const auto lowered = Sent({2, 2, 4});
    ASSERT_EQ(lowered.size(), 1u);
    EXPECT_EQ(TextFrom(lowered.front(), 3), QStringLiteral("1003"));
    EXPECT_TRUE(WaitDb("SELECT max_times FROM patient WHERE p_id = '1003'", {{"0"}}));
}

// The same editor with the server asking the HTTP fake as the hospital system.
class HisEditorOnServer : public EditorOnServer {
protected:
    // Replaces the base SetUp and does not call it, so the id counter and the dates set there do
    // not apply to these tests. The fake's port goes into the server's settings, so they are built
    // before Start.
    void SetUp() override {
        m_Tag = "docinfohis";
        m_ClientSections = "[System]\nCheckIDActive=1\nHISInfoMatch=0\n";
        m_Web.SetBody("/info", "");
        m_Web.SetBody("/start", R"({"code":0})");
        m_ServerSystemLines = {"WebPort=" + m_Web.PortText(), "WebGetInfoHost=http://@:$/info",
                               "WebUploadStartFlag=http://@:$/start"};
        // 李四 came from the hospital system under another HIS id.
        Start("UPDATE patient SET p_HIS_id = 'H2' WHERE p_id = '1002';", 0);
    }
    kvtest::TWebFake m_Web;
};

// Says yes to a yes/no question and OK to the rest.
class TAgreeingBoxes : public TMessageBoxRecorder {
public:
    // The base class still records the box, so Boxes() works as usual; its answer is dropped and
    // replaced by the one chosen from the buttons offered.
    QMessageBox::StandardButton Show(QWidget* owner, const QString& caption, const QString& text,
                                     QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton fallback, int timeoutMs = 0) override {
        (void)TMessageBoxRecorder::Show(owner, caption, text, icon, buttons, fallback, timeoutMs);
        return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    }
};

// A HIS answer whose phone is 张三's moves 李四's record to her; the save
// files the HIS ids, tells the hospital system the monitoring started and
// takes the record off 李四's count.
TEST_F(HisEditorOnServer, HisImportSavedFilesTheIdsNotifiesAndLowersTheReplacedPatient) {
    TFrmDocumentInfo* editor = OpenEditor(QStringLiteral("1002"), QStringLiteral("2026030208"));
    ASSERT_NE(editor, nullptr);
    TAgreeingBoxes boxes;
    // In this answer "id" is the check id and "patientId" the patient's HIS id; after the save
    // they must be found in p_HIS_check_id and p_HIS_id.
    m_Web.SetBody("/info", R"({"code":0,"data":{"id":"CHK'7","patientId":"H9","name":"张三",)"
                           R"("socialId":"999","phone":"13800000001","birthday":"1995/05/01 00:00:00"}})");
    editor->CheckBoxHis->setChecked(true);
    editor->cbBoxHIS->setCurrentIndex(0);
    editor->EditCheckID->setText(QStringLiteral("110105199001020022"));
    editor->ButtonHisClick();
    ASSERT_TRUE(m_Web.WaitForRequests("/info", 1, 15000));
    TClientDataSet* patient = editor->BedDocument()->CdsPatient();
    // The patient set can be closed while the patient is being exchanged, so the id is read only
    // when it is open.
    auto pId = [&] { return patient->Active() ? patient->FieldByName(QStringLiteral("p_id"))->AsString() : QString(); };
    // All three must hold together: the HIS query answered, the patient loaded, and that patient
    // being 1001. The id alone could be right while a request is still running.
    ASSERT_TRUE(PumpUntil(
        [&] { return !editor->HisQueryWaiting() && !editor->HisPatientWaiting() && pId() == "1001"; }, 20000))
        << "query waiting " << editor->HisQueryWaiting() << ", patient waiting " << editor->HisPatientWaiting()
        << ", found " << editor->m_FoundPId.toStdString() << ", patient " << pId().toStdString() << ", "
        << boxes.Boxes().size() << " boxes\n"
        << ClientLogText().right(4000).toStdString();
    // The editor remembers whose record it was; the save uses this to take 李四's count from 1 to 0,
    // checked at the end.
    EXPECT_EQ(editor->m_ReplacedPId, QStringLiteral("1002"));
    ASSERT_TRUE(Save(editor)) << LastBox().toStdString();
    EXPECT_TRUE(WaitDb("SELECT p_id, IsHis, p_HIS_id, p_HIS_check_id FROM document WHERE doc_id = '2026030208'",
                       {{"1001", "1", "H9", "CHK'7"}}));
    // 张三 keeps the HIS id and counts the record as her fourth.
    EXPECT_TRUE(WaitDb("SELECT p_HIS_id, max_times FROM patient WHERE p_id = '1001'", {{"H9", "4"}}));
    EXPECT_TRUE(WaitDb("SELECT times FROM document WHERE doc_id = '2026030208'", {{"4"}}));
    ASSERT_TRUE(m_Web.WaitForRequests("/start", 1, 15000)) << m_Server->LogText();
    const auto started = m_Web.Requests("/start");
    ASSERT_EQ(started.size(), 1u);
    // Looks in the decoded request, as the apostrophe may be escaped on the wire.
    EXPECT_NE(started[0].Decoded.find("CHK'7"), std::string::npos) << started[0].Decoded;
    EXPECT_TRUE(WaitDb("SELECT max_times FROM patient WHERE p_id = '1002'", {{"0"}}));
}

// ------------------------------------------------------------------ a live bed

namespace {

// Counts the places where part occurs in bytes, overlapping ones included, because the search goes
// on one byte after each hit: {1,1} is found twice in {1,1,1}. An empty part would match at every
// position, so callers pass a real sequence.
size_t CountOf(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& part) {
    size_t n = 0;
    for (auto it = bytes.begin(); (it = std::search(it, bytes.end(), part.begin(), part.end())) != bytes.end(); ++it)
        ++n;
    return n;
}

}  // namespace

// A scripted monitor records bed 3 through the real server; the record is
// not filed yet.
class EditorOnLiveBed : public TClientOnServer {
protected:
    static constexpr int kBed = 3;
    // The forms are registered before the client starts, and the monitor comes last because it
    // needs the port of the running server. The ASSERT_NO_FATAL_FAILURE wrappers are needed since
    // a failed ASSERT inside a helper leaves that helper alone, not SetUp.
    void SetUp() override {
        RegisterArchiveForms();
        RegisterMonitoringForms();
        ASSERT_NO_FATAL_FAILURE(StartServer("docinfolive", kvmon::CtgBedGrantSql(kBed)));
        ASSERT_NO_FATAL_FAILURE(StartClient("[System]\nCheckIDActive=0\n", QSize(1400, 900)));
        m_Monitor = kvmon::StartPacedCtgBed(m_Server->Settings().MachinePort, kBed, 3000);
        ASSERT_TRUE(m_Monitor->Connected());
        ASSERT_TRUE(PumpUntil(
            [&] {
                // Looked up again on each poll, because the bed's window may not exist yet. The
                // test starts once data has been written beyond position 5 and the record has a
                // real id; "0" means that none has been given.
                m_Window = LiveWindow();
                return m_Window && m_Window->Document()->IsRecording() && m_Window->Document()->DocWritePos() > 5 &&
                       m_Window->Document()->CdsDocument()->Active() && m_Window->Document()->GetDocId() != "0";
            },
            90000))
            << ClientLogText().right(3000).toStdString();
    }
    void TearDown() override {
        // TearDown also runs when SetUp failed early, so the monitor may be null. It is stopped
        // before the server and client it talks through.
        if (m_Monitor) m_Monitor->Stop();
        StopAll();
    }
    TfrmMonitorForm* LiveWindow() const {
        for (TfrmMonitorForm* w : m_Main->findChildren<TfrmMonitorForm*>())
            if (w->Document() && w->Document()->BedNo() == kBed) return w;
        return nullptr;
    }
    std::vector<std::vector<std::string>> Db(const std::string& sql) {
        MYSQL* c = m_Db->Connect();
        auto rows = kvtest::QueryRows(c, sql);
        mysql_close(c);
        return rows;
    }
    std::unique_ptr<kvmon::TPacedMonitor> m_Monitor;
    // Not owned: the window is a child of the main window and goes with it.
    TfrmMonitorForm* m_Window = nullptr;
};

TEST_F(EditorOnLiveBed, ANewPatientIsFiledWithTheIdsTheServerGives) {
    TBedDocument* doc = m_Window->Document();
    const QString docId = doc->GetDocId();
    // An open archive window is asked for the saved record afterwards.
    m_Main->actDocManagerExecute();
    const auto archives = TClientFormRegistry::OpenForms(QStringLiteral("TFrmDocManager"), m_Main.get());
    ASSERT_EQ(archives.size(), 1u);
    auto* archive = qobject_cast<TFrmDocManager*>(archives.front());
    // Brings another page to the front, so the test shows that an archive is refreshed even when
    // it is open but not the current page.
    m_Main->PageControlMain->setCurrentWidget(m_Main->PageControlMain->widget(0));
    ASSERT_NE(m_Main->PageControlMain->currentWidget(), m_Main->TabSheetDocManage);

    m_Main->OpenDocInfo(doc);
    auto* editor = m_Main->findChild<TFrmDocumentInfo*>(QStringLiteral("FrmDocInfo"));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return editor->isVisible(); }, 20000)) << ClientLogText().right(3000).toStdString();
    EXPECT_EQ(editor->Origin(), "Monitor");
    ASSERT_TRUE(editor->btnNew->isEnabled()) << "an unfiled record";
    editor->btnNew->click();
    editor->edName->setText(QStringLiteral("床旁新建"));
    editor->edBirthday->setValue(29);
    editor->SpinEdit1->setValue(37);
    editor->edInpatient->setText(QStringLiteral("ZY3"));
    bool saved = false, ended = false;
    // saved is set before ended because the wait below watches ended and reads saved right after.
    editor->OnSaveEnded = [&](bool ok) {
        saved = ok;
        ended = true;
    };
    // The bed's unit may have received the same bytes before, so the test looks for a rise in the
    // count and not for the mere presence of the sequence.
    const size_t unitBefore = CountOf(m_Monitor->Received(), {0x10, 0x06, 0xAA, 0x04, 0x38});
    editor->btnOk->click();
    ASSERT_TRUE(PumpUntil([&] { return ended; }, 40000));
    ASSERT_TRUE(saved) << m_Boxes.Boxes().back().Text.toStdString();
    EXPECT_TRUE(PumpUntil([&] { return !editor || !editor->isVisible(); }, 10000));
    const QString pId = doc->GetPId();
    // Neither no patient nor the one for unfiled records: the record must have got a patient of
    // its own. The exact id is not fixed here, so it is read from the document and used in the
    // queries below.
    EXPECT_NE(pId, "0");
    EXPECT_NE(pId, "1000");
    EXPECT_TRUE(PumpUntil(
        [&] {
            return Db("SELECT name, inpatient_id, max_times FROM patient WHERE p_id = '" + pId.toStdString() + "'") ==
                   std::vector<std::vector<std::string>>{{"床旁新建", "ZY3", "1"}};
        },
        15000))
        << Db("SELECT p_id, name FROM patient").size();
    EXPECT_TRUE(PumpUntil(
        [&] {
            return Db("SELECT p_id FROM document WHERE doc_id = '" + docId.toStdString() + "'") ==
                   std::vector<std::vector<std::string>>{{pId.toStdString()}};
        },
        15000));
    EXPECT_EQ(archive->LastDocumentMode(), TDocSearchMode::RecordNumber);
    EXPECT_EQ(archive->LastDocumentText(), QStringLiteral("doc_id like '") + docId + QLatin1Char('\''));
    // The unit state 0 goes to the bed's unit.
    EXPECT_TRUE(PumpUntil(
        [&] { return CountOf(m_Monitor->Received(), {0x10, 0x06, 0xAA, 0x04, 0x38}) > unitBefore; }, 10000));
}
