// The patient-document editor's save, patient search and import, doctor and
// change record on an opener of the test that keeps the rows it is handed,
// offscreen: the checks, the dates stored, the hand-over and its failures,
// the search texts, the taking of a searched patient.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "uArchiveTestSupport.h"
#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uClientConfig.h"
#include "uClientTestSupport.h"
#include "uCodePage.h"
#include "uDataSetTableModel.h"
#include "uDocumentInfo.h"
#include "uDocumentInfoSave.h"
#include "uDocumentInfoSearch.h"
#include "uMemPool.h"
#include "uMessageBoxRecorder.h"

using namespace archivetest;

namespace {

// The fixed moment of the record. Ages and weeks are counted back from it, so the expected dates
// below hold on whatever day the tests run.
const TDateTime kHappen = EncodeDateTime(2024, 5, 6, 10, 0, 0);

// One row of the patient table, as the store hands it out. A default QVariant stands for a null
// column, so a patient without a birthday or last menses can be set up by leaving the value out.
// MaxTimes goes out as max_times, the number of records the patient has.
struct TPatientRow {
    QString PId, Name;
    QVariant Birthday, LastMenses;
    int MaxTimes = 1;
};

// A record store behind the editor's two events: tables answered a turn
// later from its rows, the id table giving the next patient id, saves kept.
class TStoreOpener {
public:
    // Keeps a reference and writes answers straight into the datasets of doc, so doc has to
    // outlive the opener and its queued answers.
    TStoreOpener(TBedDocument& doc) : m_Doc(doc) {}
    std::map<QString, TPatientRow> Patients;
    // The record: no document row when DocId is empty.
    QString DocId = QStringLiteral("42"), DocPId = QStringLiteral("7");
    // Matches the max_times of 2 that the rig gives patient 7, so the default record is the latest
    // of that patient's two.
    int Times = 2;
    // AlterTimes and IsHis are QVariants so that a case can send a null as well as a number. They
    // are read when table 11 is answered, so set them before Load.
    QVariant AlterTimes = 0;
    QVariant IsHis;
    // Requests are still accepted and noted in Asked while this is set, but no answer follows and
    // Answered stays behind. Set it after Load, which needs the answers.
    bool Silent = false;  // answers nothing
    bool SaveResult = true;
    // Starts clear of the ids the rig files (7, 9 and 1000), so an id of 2001 in a row can have
    // come from the id table alone.
    int NextPId = 2001;
    struct TSave {
        int Table;
        // Changes is read before the change log is merged, so it counts what the editor really
        // handed over.
        int Changes;
    };
    std::vector<TSave> Saves;
    // Requests as (table, key) in the order made. Once Answered equals the size of this list no
    // answer is under way, which is what the tests wait for before they put rows of their own in
    // place.
    std::vector<std::pair<int, std::int32_t>> Asked;
    size_t Answered = 0;

    // Builds the pair the editor takes: the first function accepts a request for a table, the
    // second takes a changed dataset to be saved. Both capture this, so the opener must be there
    // for as long as the editor may call them.
    TRecordTableCallbacks Callbacks() {
        return {[this](int table, std::int32_t key) {
                    Asked.emplace_back(table, key);
                    // A zero timer puts the answer into the next turn of the event loop. The
                    // caller gets its true back first and finds the dataset still unfilled, so
                    // code that reads rows straight after asking would fail here.
                    if (!Silent) QTimer::singleShot(0, [this, table, key] { Answer(table, key); });
                    return true;
                },
                [this](int table, TClientDataSet* set) {
                    Saves.push_back({table, set->ChangeCount()});
                    // Merging empties the change log, so it happens on success alone. After a
                    // refusal the changes stay in the dataset and the next press can hand them
                    // over again.
                    if (SaveResult) set->MergeChangeLog();
                    return SaveResult;
                }};
    }

private:
    // Replaces the target's content by sending the source through the packed stream format, so
    // columns and rows both come from the answer and the change log of the test table is not
    // shared.
    static void Fill(TClientDataSet* target, const TClientDataSet& source) {
        TMemoryStream stream;
        SaveToPackedStream(source, stream);
        // Writing leaves the position at the end of the stream; without the rewind the load would
        // find nothing to read.
        stream.SetPosition(0);
        LoadFromPackedStream(*target, stream);
    }
    // Serves one request. Tables 11 and 10 are filled from the settings and from Patients, 13
    // changes the patient row in place, and the others get a table with columns but no rows.
    // Answered goes up first, before the rows are in, which is fine for the waits since both
    // happen within one turn.
    void Answer(int table, std::int32_t key) {
        ++Answered;
        switch (table) {
            case 11: {
                std::vector<std::vector<QVariant>> rows;
                // With an empty DocId, or a key of 0 for a record not stored yet, the answer is an
                // open table with no row, not a missing answer.
                if (!DocId.isEmpty() && key != 0)
                    rows.push_back({DocId, DocPId, Times, QStringLiteral("1/0"), QStringLiteral("12床"),
                                    QStringLiteral("备注"), QString(), QString(), kHappen, IsHis, AlterTimes,
                                    QString(), QString(), 0, 3});
                // Values are matched to columns by position: the fifteen values above follow the
                // order of the fifteen names here. A column added in one list needs its value at
                // the same place in the other.
                Fill(m_Doc.CdsDocument(),
                     *ParamTable({{"doc_id", ftString}, {"p_id", ftString}, {"times", ftInteger}, {"gp", ftString},
                                  {"hospital_bed_no", ftString}, {"comment", ftString}, {"check_id", ftString},
                                  {"controller", ftString}, {"happen_time", ftDateTime}, {"IsHis", ftInteger},
                                  {"alter_times", ftInteger}, {"p_HIS_check_id", ftString}, {"operator_id", ftString},
                                  {"deleted", ftInteger}, {"bed_no", ftInteger}},
                                 rows));
                break;
            }
            case 10: {
                std::vector<std::vector<QVariant>> rows;
                // Patients is keyed by the id as text while the request carries a number, hence
                // the conversion. An id that is not filed gives a table with no row.
                auto it = Patients.find(QString::number(key));
                if (it != Patients.end())
                    rows.push_back({it->second.PId, it->second.Name, it->second.Birthday, QString(), QString(),
                                    QString(), it->second.MaxTimes, kHappen, kHappen, QString(), it->second.LastMenses,
                                    QVariant()});
                Fill(m_Doc.CdsPatient(),
                     *ParamTable({{"p_id", ftString}, {"name", ftString}, {"birthday", ftDateTime},
                                  {"inpatient_id", ftString}, {"outpatient_id", ftString}, {"phone", ftString},
                                  {"max_times", ftInteger}, {"last_time", ftDateTime}, {"create_time", ftDateTime},
                                  {"create_operator", ftString}, {"last_menses", ftDateTime}, {"p_HIS_id", ftString}},
                                 rows));
                break;
            }
            case 13: {
                // The id table: the patient row being filed takes the next id.
                TClientDataSet* patient = m_Doc.CdsPatient();
                const QString id = QString::number(NextPId++);
                // Changes whichever patient row is current, so the editor must have the cursor on
                // the row being filed when it asks for table 13. With two rows, as after a changed
                // name, a cursor on the old one would renumber the old patient.
                patient->Edit();
                patient->FieldByName(QStringLiteral("p_id"))->SetAsString(id);
                patient->Post();
                m_Doc.SetPId(id);
                break;
            }
            default: {
                // Whatever is not 14, 17 or 15 lands in the dispatch dataset. That includes table
                // 38, which the doctor test asks for.
                TClientDataSet* target = table == 14   ? m_Doc.CdsDocumentWarn()
                                         : table == 17 ? m_Doc.CdsDocumentEvent()
                                         : table == 15 ? m_Doc.CdsDocumentBPList()
                                                       : m_Doc.CdsDispatch();
                Fill(target, *ParamTable({{"doc_id", ftString}, {"doctorid", ftInteger}}, {}));
            }
        }
    }
    TBedDocument& m_Doc;
};

// Everything one editor needs, built fresh for each case. Member order matters: Doc takes the
// address of Pool and Opener a reference to Doc, so they are constructed in this order and
// destroyed in the reverse one.
struct TSaveRig {
    TMemPool Pool;
    TBedDocument Doc{nullptr, nullptr, &Pool};
    TFrmDocumentInfo Form{nullptr};
    TStoreOpener Opener{Doc};
    TMessageBoxRecorder Boxes;
    std::vector<bool> Ends;
    int BirthdayInfo = 0;
    TSaveRig() {
        Opener.Patients[QStringLiteral("7")] = {QStringLiteral("7"), QStringLiteral("王芳"),
                                                EncodeDate(1994, 5, 6) + 0.5, kHappen - 200, 2};
        // The patient that unfiled records point to: no name, no dates, no records. Tests set
        // DocPId to 1000 to get a record that can still be given a patient.
        Opener.Patients[QStringLiteral("1000")] = {QStringLiteral("1000"), QString(), QVariant(), QVariant(), 0};
        // Born on 29 February, with no last menses and four records, so taking this patient makes
        // a fifth record and has to fill in the missing date.
        Opener.Patients[QStringLiteral("9")] = {QStringLiteral("9"), QStringLiteral("李梅"),
                                                EncodeDate(1992, 2, 29), QVariant(), 4};
        Doc.SetDocId(QStringLiteral("42"));
        Doc.SetBedNo(3);
        ViewState(Doc).SetBedName(QStringLiteral("3床"));
        // The passes of the editor's waits are cut to 1 ms so that the cases need not sit through
        // them. A test that has to act during such a wait raises the value again.
        Form.SetWaitPassMs(1);
        Form.SetImportPassMs(1);
        Form.SetIdPassMs(1);
        Form.SetNameLookMs(1);
        Form.OnSaveEnded = [this](bool saved) { Ends.push_back(saved); };
        // Read before a case can change the setting, so the destructor has the value to go back
        // to.
        BirthdayInfo = Form.m_ClientConfig->SetBirthdayInfo;
    }
    // The setting is written through a pointer to the configuration, so it is put back here to
    // keep one case's value from reaching the next. Form is still alive in the destructor body.
    ~TSaveRig() { Form.m_ClientConfig->SetBirthdayInfo = BirthdayInfo; }
    // Brings the editor to the state after a complete load: callbacks first, because ShowDocument
    // starts asking for tables, then the event loop until loading is over. True needs Loaded() as
    // well, since loading can also end without success. Cases that change the rows or the
    // configuration do so before calling this.
    bool Load() {
        Form.SetTableCallbacks(Opener.Callbacks());
        if (!Form.ShowDocument(&Doc)) return false;
        // The list of users does not come through the opener but as a server reply, so it is fed
        // in by hand. The timer delivers it from within the pump below, among the table answers.
        QTimer::singleShot(0, [this] {
            auto users = ParamTable({{"emp_name", ftString}}, {{QStringLiteral("李护士")}});
            const TBytes reply = Packed({2, 2, 3, 1}, *users);
            Form.ProcessServerReply(reply.data(), int(reply.size()));
        });
        if (!PumpUntil([this] { return !Form.Loading(); }, 20000) || !Form.Loaded()) return false;
        // Patients typed in by hand, not from the HIS.
        Form.CheckBoxHis->setChecked(false);
        Form.CheckBoxAdd->setChecked(true);
        // Shown so that the later isVisible() checks mean something: a refused save leaves the
        // form visible and a finished one hides it.
        Form.show();
        return true;
    }
    // True when the save ended saved; false when it ended otherwise.
    bool Save() {
        // Counted before the click, so an end reported during click() itself is seen as well as
        // one that comes turns later. If no end comes within 20 seconds the result is false too.
        const size_t before = Ends.size();
        Form.btnOk->click();
        return PumpUntil([&] { return Ends.size() > before; }, 20000) && Ends.back();
    }
    QString LastBox() {
        const auto all = Boxes.Boxes();
        return all.empty() ? QString() : all.back().Text;
    }
    // Reads the current row of the patient dataset. When there are two rows, move the cursor with
    // First() or Last() before calling.
    QString Patient(const char* field) { return Doc.CdsPatient()->FieldByName(QString::fromLatin1(field))->AsString(); }
    QString Document(const char* field) {
        return Doc.CdsDocument()->FieldByName(QString::fromLatin1(field))->AsString();
    }
    // Shows the search reply of the rows (p_id, name, max_times, gp, hospital_bed_no).
    void SearchReply(const std::vector<std::vector<QVariant>>& rows) {
        auto table = ParamTable({{"p_id", ftString}, {"name", ftString}, {"max_times", ftInteger}, {"gp", ftString},
                                 {"hospital_bed_no", ftString}},
                                rows);
        const TBytes reply = Packed({2, 2, 2, 3, 7}, *table);
        Form.ProcessServerReply(reply.data(), int(reply.size()));
    }
};

}  // namespace

TEST(DocumentInfoSaveDates, DerivedDates) {
    EXPECT_EQ(DateTimeToText(SaveLastMenses(kHappen, 38, QStringLiteral("+2"))).left(10), "2023-08-12");
    EXPECT_EQ(DateTimeToText(SaveLastMenses(kHappen, 10, QStringLiteral("0"))).left(10), "2024-02-26");
    EXPECT_EQ(DateTimeToText(YearsBefore(kHappen, 30)).left(10), "1994-05-06");
    // A 29 February that the target year lacks becomes the 28th instead of running over into
    // March; four years back, in 2020, the day exists and is kept.
    EXPECT_EQ(DateTimeToText(YearsBefore(EncodeDate(2024, 2, 29), 1)), "2023-02-28");
    EXPECT_EQ(DateTimeToText(YearsBefore(EncodeDate(2024, 2, 29), 4)), "2020-02-29");
    // The year comes from the first date, month and day from the second. The next line has the
    // same clamp: 1993 with 29 February gives 1993-02-28.
    EXPECT_EQ(DateTimeToText(WithMonthAndDay(EncodeDate(1994, 5, 6), EncodeDate(1990, 12, 24))), "1994-12-24");
    EXPECT_EQ(DateTimeToText(WithMonthAndDay(EncodeDate(1993, 5, 6), EncodeDate(1992, 2, 29))), "1993-02-28");
    // Parts that name no real day fall back to the last day of that month, so 31 April becomes 30
    // April.
    EXPECT_EQ(DateTimeToText(DateOfParts(2023, 2, 29)), "2023-02-28");
    EXPECT_EQ(DateTimeToText(DateOfParts(2024, 4, 31)), "2024-04-30");
    // Compares the day and ignores the time, as the save needs when it decides whether a stored
    // birthday may stay untouched.
    EXPECT_TRUE(SameDay(EncodeDateTime(2024, 5, 6, 23, 59), EncodeDate(2024, 5, 6)));
    EXPECT_FALSE(SameDay(EncodeDateTime(2024, 5, 6, 23, 59), EncodeDate(2024, 5, 7)));
}

TEST(DocumentInfoSaveRecord, ChangeRecordXmlSummaryAndBytes) {
    TPatientAlterInfo info;
    info.DocId = QStringLiteral("42");
    info.PrePId = QStringLiteral("7");
    info.AfterPId = QStringLiteral("2001");
    info.Name = true;
    info.PreName = QStringLiteral("王芳");
    // Holds the characters that XML attributes must escape. The XML below writes the double quote,
    // both angle brackets and the ampersand as entities and leaves the apostrophe; the summary
    // keeps all of them as typed.
    info.AfterName = QStringLiteral("O'\"<&>");
    info.Gestation = true;
    info.PreGestation = QStringLiteral("38+2");
    info.AfterGestation = QStringLiteral("390");
    const QString xml = PatientAlterXml(info);
    EXPECT_EQ(xml.toStdString(), std::string("<?xml version=\"1.0\"?><AlterInfo><DOCID docId=\"42\"/>"
                                  "<PID prePId=\"7\" afterPId=\"2001\"/>"
                                  "<NAME preName=\"王芳\" afterName=\"O'&quot;&lt;&amp;&gt;\"/>"
                                  "<YZ preYz=\"38+2\" afterYz=\"390\"/></AlterInfo>\n"));
    EXPECT_EQ(PatientAlterSummary(info).toStdString(),
              std::string("档案号:42 修改孕妇信息 p_id:7 改为:2001 姓名:王芳 改为:O'\"<&> 孕周:38+2 改为:390"));
    const QByteArray bytes = PatientAlterMessage(xml);
    // The message carries the text in the ANSI code page. The Chinese name may take a different
    // number of bytes there than in UTF-8, so the length has to be that of the converted text.
    const std::string ansi = CodePage::Utf8ToAnsi(xml.toStdString());
    // Eight bytes around the text: three leading bytes, four for the length and one closing zero.
    // The length field counts the text alone, without the zero.
    ASSERT_EQ(bytes.size(), static_cast<qsizetype>(ansi.size() + 8));
    EXPECT_EQ(bytes.left(3), QByteArray("\x02\x03\x09", 3));
    // The length is stored lowest byte first. Each char is made unsigned before shifting, because
    // a signed one of 0x80 or more would be sign-extended and spoil the higher bytes.
    const auto length = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[3]) |
                                                   static_cast<unsigned char>(bytes[4]) << 8 |
                                                   static_cast<unsigned char>(bytes[5]) << 16 |
                                                   static_cast<unsigned char>(bytes[6]) << 24);
    EXPECT_EQ(length, ansi.size());
    EXPECT_EQ(bytes.mid(7, static_cast<qsizetype>(length)), QByteArray::fromStdString(ansi));
    EXPECT_EQ(bytes.back(), '\0');
}

TEST(DocumentInfoSearchText, EachRadioAndItsBoxes) {
    const TDateTime now = EncodeDateTime(2024, 5, 6, 9, 30, 0);
    // The limit lies 365 days back, not one calendar year: 29 February 2024 falls in between, so
    // the date is 7 May and not 6 May 2023. The time of day is kept.
    const QString since = QStringLiteral(" and create_time > '2023-05-07 09:30:00'");
    // Texts are trimmed and their quotes doubled before they enter the criteria: " O'Neil "
    // becomes '%O''Neil%'. The end date is moved on by one day, 6 May to 7 May, so that times
    // during the last day still match. An empty name drops the time limit and asks for the latest
    // 100 patients instead.
    struct {
        TEditorSearchRadio Radio;
        TEditorSearchBoxes Boxes;
        int Kind;
        QString Criteria;
        // Criteria are built even when nothing is to be sent: a phone box of two blanks still
        // yields '%%' but leaves Send false.
        bool Send;
    } cases[] = {
        {TEditorSearchRadio::Date, {QDate(2024, 5, 1), QDate(2024, 5, 6)}, 2,
         QStringLiteral("last_time between '2024-05-01' and '2024-05-07'"), true},
        {TEditorSearchRadio::Name, {{}, {}, QStringLiteral(" O'Neil ")}, 7,
         QStringLiteral("name like '%O''Neil%'") + since, true},
        {TEditorSearchRadio::Name, {}, 8, QStringLiteral("order by last_time desc limit 100"), true},
        {TEditorSearchRadio::None, {}, 8, QStringLiteral("order by last_time desc limit 100"), true},
        {TEditorSearchRadio::Phone, {{}, {}, QStringLiteral("李")}, 10, QStringLiteral("phone like '%%'") + since, true},
        {TEditorSearchRadio::Phone, {{}, {}, {}, {}, {}, QStringLiteral("  ")}, 10,
         QStringLiteral("phone like '%%'") + since, false},
        {TEditorSearchRadio::OutPatient, {{}, {}, {}, QStringLiteral("M2")}, 6,
         QStringLiteral("outpatient_id like '%M2%'") + since, true},
        {TEditorSearchRadio::InPatient, {{}, {}, {}, {}, QStringLiteral("Z'1")}, 5,
         QStringLiteral("inpatient_id like '%Z''1%'") + since, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Criteria.toStdString());
        const TEditorSearch search = EditorPatientSearch(c.Radio, c.Boxes, now);
        EXPECT_EQ(search.Kind, c.Kind);
        EXPECT_EQ(search.Criteria, c.Criteria);
        EXPECT_EQ(search.Send, c.Send);
    }
}

TEST(DocumentInfoSave, ChecksInTheirOrder) {
    struct {
        const char* Case;
        // Decides what is asked of the birthday. 2 needs an age. 1 accepts three empty date boxes
        // but not a date begun and left incomplete. 3 needs the whole date. 0 checks neither, so
        // even a lone year passes.
        int BirthdayInfo;
        // The lower limit is 10: 9 is refused and 10 passes, and an empty box counts as 0. 50 is
        // still accepted.
        int Weeks;
        int Age;
        const char *Y, *M, *D;
        QString Name;
        const char* Box;  // "" passes
    } cases[] = {
        {"weeks 9", 0, 9, 30, "", "", "", QStringLiteral("王芳"), "孕周填写不正确！"},
        {"weeks empty", 0, 0, 30, "", "", "", QStringLiteral("王芳"), "孕周填写不正确！"},
        {"weeks 10", 0, 10, 30, "", "", "", QStringLiteral("王芳"), ""},
        {"weeks 50", 0, 50, 30, "", "", "", QStringLiteral("王芳"), ""},
        {"setting 2, no age", 2, 38, 0, "", "", "", QStringLiteral("王芳"), "年龄填写不正确！"},
        {"setting 2, age", 2, 38, 30, "", "", "", QStringLiteral("王芳"), ""},
        {"setting 1, year only", 1, 38, 30, "1994", "", "", QStringLiteral("王芳"), "出生日期填写不正确！"},
        {"setting 1, all empty", 1, 38, 30, "", "", "", QStringLiteral("王芳"), ""},
        {"setting 3, all empty", 3, 38, 30, "", "", "", QStringLiteral("王芳"), "出生日期填写不正确！"},
        {"setting 3, whole date", 3, 38, 30, "1994", "05", "06", QStringLiteral("王芳"), ""},
        {"setting 0 checks no date", 0, 38, 0, "1994", "", "", QStringLiteral("王芳"), ""},
        {"name of blanks", 0, 38, 30, "", "", "", QStringLiteral("   "), "姓名填写不正确！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        TSaveRig rig;
        rig.Form.m_ClientConfig->SetBirthdayInfo = c.BirthdayInfo;
        ASSERT_TRUE(rig.Load());
        TFrmDocumentInfo& f = rig.Form;
        f.SpinEdit1->setValue(c.Weeks);
        f.edBirthday->setValue(c.Age);
        f.edBirthY->setText(QString::fromLatin1(c.Y));
        f.edBirthM->setText(QString::fromLatin1(c.M));
        f.edBirthD->setText(QString::fromLatin1(c.D));
        f.edName->setText(c.Name);
        // Without this, the name of blanks would count as a change to a locked identity and could
        // be answered with that message instead of the one about the name.
        f.m_CanAlterPatient = true;
        const bool saved = rig.Save();
        EXPECT_EQ(saved, QString::fromUtf8(c.Box).isEmpty()) << rig.LastBox().toStdString();
        if (!saved) {
            EXPECT_EQ(rig.LastBox(), QString::fromUtf8(c.Box));
            EXPECT_TRUE(f.btnOk->isEnabled());
            EXPECT_FALSE(f.m_Saving);
            // The checks come before any hand-over, so a refused save must not have given the
            // opener a single table.
            EXPECT_TRUE(rig.Opener.Saves.empty());
            EXPECT_TRUE(f.isVisible());
        }
    }
}

TEST(DocumentInfoSave, BlankNameGetsASecondLookAndPatientIdsAreChecked) {
    {
        TSaveRig rig;
        ASSERT_TRUE(rig.Load());
        // Long enough for the zero timer below to type the name before the second look ends; with
        // the rig's 1 ms that would be a race. The typed name equals the stored one, so the change
        // of identity plays no part.
        rig.Form.SetNameLookMs(200);
        rig.Form.edName->setText(QStringLiteral(" "));
        // Typed while the save looks again.
        QTimer::singleShot(0, [&] { rig.Form.edName->setText(QStringLiteral("王芳")); });
        EXPECT_TRUE(rig.Save()) << rig.LastBox().toStdString();
    }
    struct {
        QString PId;
        const char* Box;
    } ids[] = {{QString(), "孕妇号不正确！"}, {QStringLiteral("1000"), "孕妇号不正确,请从档案管理界面修改"}};
    for (const auto& c : ids) {
        SCOPED_TRACE(c.Box);
        TSaveRig rig;
        ASSERT_TRUE(rig.Load());
        // The id is altered in the dataset after loading, so the save itself has to notice it. An
        // empty id and the 1000 of unfiled records each have their own message.
        rig.Doc.CdsPatient()->Edit();
        rig.Doc.CdsPatient()->FieldByName(QStringLiteral("p_id"))->SetAsString(c.PId);
        rig.Doc.CdsPatient()->Post();
        EXPECT_FALSE(rig.Save());
        EXPECT_EQ(rig.LastBox(), QString::fromUtf8(c.Box));
    }
    // An identity that may change no more.
    TSaveRig rig;
    ASSERT_TRUE(rig.Load());
    // The lock bites on a difference, not on the save as such: with the identity fields as loaded
    // the save goes through, and with another name it is refused.
    rig.Form.m_CanAlterPatient = false;
    EXPECT_TRUE(rig.Save()) << "unchanged passes";
    TSaveRig again;
    ASSERT_TRUE(again.Load());
    again.Form.m_CanAlterPatient = false;
    again.Form.edName->setText(QStringLiteral("别人"));
    EXPECT_FALSE(again.Save());
    EXPECT_EQ(again.LastBox(), QStringLiteral("孕妇历史信息只能被修改一次,不能再被修改！"));
}

TEST(DocumentInfoSave, StoredDates) {
    struct {
        const char* Case;
        int BirthdayInfo;
        int Age;
        const char *Y, *M, *D;
        // Whether the patient was taken from a search. If so, the age sets just the year while
        // month and day come from the birthday the patient had: 2024 - 31 = 1993 with 29 February
        // gives 1993-02-28.
        bool Taken;
        const char* Birthday;
        const char* LastMenses;
    } cases[] = {
        // Stored 1994-05-06 12:00: the same day is kept as it is.
        {"age 30, stored that day", 0, 30, "", "", "", false, "1994-05-06 12:00:00", "2023-08-12"},
        {"age 31", 0, 31, "", "", "", false, "1993-05-06", "2023-08-12"},
        {"no age: the record's day", 0, 0, "", "", "", false, "2024-05-06", "2023-08-12"},
        {"setting 1, all empty", 1, 0, "", "", "", false, "2024-05-06", "2023-08-12"},
        {"setting 3, a date", 3, 0, "1990", "12", "24", false, "1990-12-24", "2023-08-12"},
        {"taken patient keeps month and day", 0, 31, "", "", "", true, "1993-02-28", "2023-08-12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        TSaveRig rig;
        rig.Form.m_ClientConfig->SetBirthdayInfo = c.BirthdayInfo;
        ASSERT_TRUE(rig.Load());
        TFrmDocumentInfo& f = rig.Form;
        f.SetOrigin(QStringLiteral("DocManager"));
        // Reads the weeks back from the stored last menses before they are overwritten: 200 days
        // are 28 whole weeks and 4 days.
        EXPECT_EQ(f.SpinEdit1->value(), 28) << "stored 200 days before";
        // With the +2 of the next line this is the 268 days worked out above, so every case stores
        // 2023-08-12, whatever happens to the birthday.
        f.SpinEdit1->setValue(38);
        f.ComboBox3->setCurrentText(QStringLiteral("+2"));
        f.edBirthday->setValue(c.Age);
        f.edBirthY->setText(QString::fromLatin1(c.Y));
        f.edBirthM->setText(QString::fromLatin1(c.M));
        f.edBirthD->setText(QString::fromLatin1(c.D));
        if (c.Taken) {
            f.m_PatientTaken = true;
            f.m_PreBirthday = DateTimeToQDateTime(EncodeDate(1992, 2, 29));
        }
        ASSERT_TRUE(rig.Save()) << rig.LastBox().toStdString();
        EXPECT_EQ(rig.Patient("birthday"), QString::fromLatin1(c.Birthday));
        EXPECT_EQ(rig.Patient("last_menses"), QString::fromLatin1(c.LastMenses));
        EXPECT_EQ(rig.Patient("last_time"), DateTimeToText(kHappen));
    }
}

TEST(DocumentInfoSave, RefusedHandOverKeepsTheEditorOpenForTheNextPress) {
    TSaveRig rig;
    ASSERT_TRUE(rig.Load());
    TFrmDocumentInfo& f = rig.Form;
    f.btnModify->click();
    f.edComment->setText(QStringLiteral("复查"));
    f.DBEdit5->setText(QStringLiteral("8床"));
    f.DBEdit3->setText(QStringLiteral("13800000000"));
    rig.Opener.SaveResult = false;
    EXPECT_FALSE(rig.Save());
    EXPECT_EQ(rig.LastBox(), QStringLiteral("保存失败"));
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.btnOk->isEnabled());
    EXPECT_FALSE(f.m_Saving);
    EXPECT_EQ(f.edComment->text(), QStringLiteral("复查"));
    // The document table is handed over before the patient table, and a refusal stops the rest.
    // The patient must not be saved when the record was not.
    ASSERT_EQ(rig.Opener.Saves.size(), 1u) << "the first refusal keeps the rest";
    EXPECT_EQ(rig.Opener.Saves[0].Table, 11);
    // The opener takes it now: both tables, and the editor goes.
    rig.Opener.SaveResult = true;
    EXPECT_TRUE(rig.Save());
    // Three in all: the refused 11 from the first press, then 11 and 10 from the second. The
    // values typed before the refusal arrive without being typed again.
    ASSERT_EQ(rig.Opener.Saves.size(), 3u);
    EXPECT_EQ(rig.Opener.Saves[1].Table, 11);
    EXPECT_EQ(rig.Opener.Saves[2].Table, 10);
    EXPECT_EQ(rig.Document("comment"), QStringLiteral("复查"));
    EXPECT_EQ(rig.Document("hospital_bed_no"), QStringLiteral("8床"));
    EXPECT_FALSE(f.isVisible());
    // Two, although the opener was called three times: the refused hand-over does not count as
    // pending.
    EXPECT_EQ(rig.Doc.PendingSaves(), 2);
    // No save event at all: the same refusal.
    TSaveRig unset;
    ASSERT_TRUE(unset.Load());
    // Cleared after Load, because Load hands the form its callbacks.
    unset.Form.OnSaveDataSet = nullptr;
    unset.Form.edComment->setText(QStringLiteral("x"));
    EXPECT_FALSE(unset.Save());
    EXPECT_EQ(unset.LastBox(), QStringLiteral("保存失败"));
}

TEST(DocumentInfoSave, ModifiedNameMovesToANewPatientFromTheIdTable) {
    TSaveRig rig;
    ASSERT_TRUE(rig.Load());
    TFrmDocumentInfo& f = rig.Form;
    f.SetOrigin(QStringLiteral("DocManager"));
    f.btnModify->click();
    EXPECT_TRUE(f.m_CanAlterPatient);
    f.edName->setText(QStringLiteral("王芳芳"));
    ASSERT_TRUE(rig.Save()) << rig.LastBox().toStdString();
    TClientDataSet* patient = rig.Doc.CdsPatient();
    // A changed name does not overwrite the patient. The old row stays and a second one is added
    // for the new name, and the record moves over to it.
    ASSERT_EQ(patient->RecordCount(), 2);
    patient->First();
    EXPECT_EQ(rig.Patient("p_id"), "7");
    EXPECT_EQ(rig.Patient("name"), QStringLiteral("王芳"));
    // Patient 7 had two records and gives this one up, 2 - 1 = 1. The new patient starts with 1,
    // so the record becomes number 1 and its comment is rewritten to match.
    EXPECT_EQ(rig.Patient("max_times"), "1");
    patient->Last();
    EXPECT_EQ(rig.Patient("p_id"), "2001");
    EXPECT_EQ(rig.Patient("name"), QStringLiteral("王芳芳"));
    EXPECT_EQ(rig.Patient("max_times"), "1");
    EXPECT_EQ(rig.Document("p_id"), "2001");
    EXPECT_EQ(rig.Document("times"), "1");
    EXPECT_EQ(rig.Document("comment"), QStringLiteral("第1次"));
    // Raised from 0 by this save. A record that has used up its change is refused another, so the
    // count has to be stored with the record.
    EXPECT_EQ(rig.Document("alter_times"), "1");
    EXPECT_EQ(f.m_PrePId, "7");
    // The id table is the last thing asked for, which shows that the new id is fetched during the
    // save and not when the name is edited.
    EXPECT_EQ(rig.Opener.Asked.back(), (std::pair<int, std::int32_t>{13, 10}));
}

TEST(DocumentInfoSearch, NewPatientOnAnUnfiledRecord) {
    TSaveRig rig;
    rig.Opener.DocPId = QStringLiteral("1000");
    rig.Doc.SetStartTime(kHappen);
    ASSERT_TRUE(rig.Load());
    TFrmDocumentInfo& f = rig.Form;
    f.SetOrigin(QStringLiteral("DocManager"));  // the id from the id table
    EXPECT_TRUE(f.btnNew->isEnabled());
    f.btnNew->click();
    EXPECT_FALSE(f.btnNew->isEnabled());
    EXPECT_FALSE(f.btnGet->isEnabled());
    EXPECT_TRUE(f.btnOk->isEnabled());
    EXPECT_TRUE(f.Panel10->isEnabled());
    EXPECT_EQ(f.edName->text(), QString());
    // The new row carries 0 until the save fetches a real id; patient and document have to agree
    // on it in the meantime.
    EXPECT_EQ(rig.Patient("p_id"), "0");
    EXPECT_EQ(rig.Patient("max_times"), "1");
    // Today's date without the time, put in until an age is entered. The save then replaces it: 28
    // years before 2024-05-06 is 1996-05-06.
    EXPECT_EQ(rig.Patient("birthday"), DateTimeToText(std::floor(NowDateTime())));
    EXPECT_EQ(rig.Document("p_id"), "0");
    EXPECT_EQ(rig.Document("comment"), QString());
    f.edName->setText(QStringLiteral("新病人"));
    f.edBirthday->setValue(28);
    f.SpinEdit1->setValue(36);
    f.EditG->setText(QStringLiteral("2"));
    f.EditP->setText(QStringLiteral("1"));
    SaveClientScreenshot(f, QStringLiteral("editor/new_patient"));
    ASSERT_TRUE(rig.Save()) << rig.LastBox().toStdString();
    EXPECT_EQ(rig.Patient("p_id"), "2001");
    EXPECT_EQ(rig.Patient("name"), QStringLiteral("新病人"));
    EXPECT_EQ(rig.Patient("birthday"), "1996-05-06");
    EXPECT_EQ(rig.Document("p_id"), "2001");
    EXPECT_EQ(rig.Document("gp"), "2/1");
    EXPECT_EQ(rig.Doc.GetPId(), "2001");

    // A record with a patient: the button states alone.
    TSaveRig filed;
    ASSERT_TRUE(filed.Load());
    // A click on a disabled button does nothing, so it is enabled by hand to make sure the handler
    // runs. On a record that has a patient it must add no row.
    filed.Form.btnNew->setEnabled(true);
    filed.Form.btnNew->click();
    EXPECT_EQ(filed.Doc.CdsPatient()->RecordCount(), 1);
    EXPECT_EQ(filed.Patient("p_id"), "7");
    EXPECT_FALSE(filed.Form.btnModify->isEnabled());
}

TEST(DocumentInfoSearch, TakingASearchedPatient) {
    // The unfiled record takes 李梅 (9): her fifth record.
    {
        TSaveRig rig;
        rig.Opener.DocPId = QStringLiteral("1000");
        ASSERT_TRUE(rig.Load());
        TFrmDocumentInfo& f = rig.Form;
        f.btnGet->click();
        EXPECT_EQ(f.PageControl1->currentWidget(), f.TabSheet5);
        f.Button3->click();
        EXPECT_EQ(f.PageControl1->currentWidget(), f.TabSheet4);
        EXPECT_TRUE(f.btnNew->isEnabled());
        EXPECT_FALSE(f.btnOk->isEnabled());
        f.btnGet->click();
        // Answers still under way from the load would overwrite the datasets after the patient is
        // taken, so they are let in first.
        ASSERT_TRUE(PumpUntil([&] { return rig.Opener.Answered == rig.Opener.Asked.size(); }, 10000));
        rig.SearchReply({{QStringLiteral("9"), QStringLiteral("李梅"), 4, QStringLiteral("2/0"), QStringLiteral("5床")}});
        f.GrdSearch->selectRow(0);
        f.Button2->click();
        ASSERT_TRUE(PumpUntil([&] { return f.m_PatientTaken; }, 10000));
        EXPECT_EQ(rig.Boxes.Boxes().back().Text, QStringLiteral("是否确定调入档案：李梅"));
        // Four records so far, so this one is number 5. The same number goes into max_times, into
        // the record's times and into its comment.
        EXPECT_EQ(rig.Patient("max_times"), "5");
        EXPECT_EQ(rig.Document("p_id"), "9");
        EXPECT_EQ(rig.Document("times"), "5");
        EXPECT_EQ(rig.Document("comment"), QStringLiteral("第5次"));
        // gp and the bed come from the selected search row and replace the record's own 1/0 and
        // bed; doc_id stays, since it is still the same record.
        EXPECT_EQ(rig.Document("gp"), "2/0");
        EXPECT_EQ(rig.Document("hospital_bed_no"), QStringLiteral("5床"));
        EXPECT_EQ(rig.Document("doc_id"), "42");
        EXPECT_EQ(f.m_PreName, QStringLiteral("李梅"));
        EXPECT_EQ(f.edName->text(), QStringLiteral("李梅"));
        EXPECT_TRUE(f.Panel10->isEnabled());
        EXPECT_EQ(rig.Doc.GetPId(), "9");
    }
    // A record without document row: a new row, by double-click, no question.
    {
        TSaveRig rig;
        // No document row and a document id of 0, so taking the patient has to create the row. Its
        // bed_no of 3 then comes from the bed document, as there is no stored row to supply it.
        rig.Opener.DocId.clear();
        rig.Doc.SetDocId(QStringLiteral("0"));
        ASSERT_TRUE(rig.Load());
        TFrmDocumentInfo& f = rig.Form;
        rig.SearchReply({{QStringLiteral("9"), QStringLiteral("李梅"), 4, QStringLiteral("2/0"), QStringLiteral("5床")}});
        f.GrdSearch->selectRow(0);
        const size_t boxes = rig.Boxes.Boxes().size();
        f.DBGridDbClick();
        ASSERT_TRUE(PumpUntil([&] { return f.m_RowsAdded && rig.Doc.CdsDocument()->RecordCount() == 1; }, 10000));
        EXPECT_EQ(rig.Boxes.Boxes().size(), boxes);
        EXPECT_EQ(rig.Document("doc_id"), "0");
        EXPECT_EQ(rig.Document("p_id"), "9");
        EXPECT_EQ(rig.Document("times"), "5");
        EXPECT_EQ(rig.Document("comment"), QStringLiteral("第5次"));
        EXPECT_EQ(rig.Document("gp"), "2/0");
        EXPECT_EQ(rig.Document("hospital_bed_no"), QStringLiteral("5床"));
        EXPECT_EQ(rig.Document("bed_no"), "3");
        EXPECT_FALSE(rig.Patient("last_menses").isEmpty()) << "empty: now";
        EXPECT_FALSE(f.btnGet->isEnabled());
    }
    // A record with a patient: "档案已经存在"; an empty grid: nothing at all.
    {
        TSaveRig rig;
        ASSERT_TRUE(rig.Load());
        TFrmDocumentInfo& f = rig.Form;
        // Button2 on an empty grid must return before it asks for a patient, so the number of
        // requests may not move.
        const size_t asked = rig.Opener.Asked.size();
        f.Button2->click();
        EXPECT_EQ(rig.Opener.Asked.size(), asked);
        rig.SearchReply({{QStringLiteral("9"), QStringLiteral("李梅"), 4, QString(), QString()}});
        f.DBGridDbClick();
        EXPECT_EQ(rig.LastBox(), QStringLiteral("档案已经存在"));
        EXPECT_EQ(rig.Document("p_id"), "7");
    }
    // The patient never comes: the wait ends without a word.
    {
        TSaveRig rig;
        rig.Opener.DocPId = QStringLiteral("1000");
        ASSERT_TRUE(rig.Load());
        TFrmDocumentInfo& f = rig.Form;
        rig.SearchReply({{QStringLiteral("9"), QStringLiteral("李梅"), 4, QString(), QString()}});
        rig.Opener.Silent = true;
        f.UseSearchedPatient();
        // Counted after the call, so a box shown while the patient is being taken is not mistaken
        // for a message about the failed wait.
        const size_t boxes = rig.Boxes.Boxes().size();
        EXPECT_FALSE(PumpUntil([&] { return f.m_PatientTaken || rig.Boxes.Boxes().size() > boxes; }, 1000));
        // The old patient is closed before the new one is asked for, so without an answer the
        // dataset stays closed and shows no stale patient.
        EXPECT_FALSE(rig.Doc.CdsPatient()->Active());
    }
}

TEST(DocumentInfoDoctor, SavedAtOnceOrRefused) {
    TSaveRig rig;
    ASSERT_TRUE(rig.Load());
    TFrmDocumentInfo& f = rig.Form;
    auto doctors = ParamTable({{"doctorid", ftInteger}, {"name", ftString}},
                              {{11, QStringLiteral("甲医生")}, {12, QStringLiteral("乙医生")}});
    const TBytes reply = Packed({2, 2, 1, 37}, *doctors);
    f.ProcessServerReply(reply.data(), int(reply.size()));
    f.ComboBoxDoctor->setCurrentIndex(1);
    // The load has to be fully answered before the two counters are cleared. A late answer would
    // raise Answered beyond the emptied Asked, and the next wait would never see them equal.
    ASSERT_TRUE(PumpUntil([&] { return rig.Opener.Answered == rig.Opener.Asked.size(); }, 10000));
    rig.Opener.Asked.clear();
    rig.Opener.Answered = 0;
    f.Button5->click();
    // Looked at directly after the click with no pumping in between: the doctor is handed over at
    // once, without waiting for btnOk. Table 38 is then asked for again under the document id 42.
    ASSERT_EQ(rig.Opener.Saves.size(), 1u);
    EXPECT_EQ(rig.Opener.Saves[0].Table, 38);
    EXPECT_EQ(rig.Opener.Asked, (std::vector<std::pair<int, std::int32_t>>{{38, 42}}));
    ASSERT_TRUE(PumpUntil([&] { return rig.Opener.Answered == rig.Opener.Asked.size(); }, 10000));
    // Unset save event: "保存失败".
    f.OnSaveDataSet = nullptr;
    f.Button5->click();
    EXPECT_EQ(rig.LastBox(), QStringLiteral("保存失败"));
    // No patient: "请先建立档案.".
    rig.Doc.CdsPatient()->Close();
    f.Button5->click();
    EXPECT_EQ(rig.LastBox(), QStringLiteral("请先建立档案."));
}

TEST(DocumentInfoSearch, ModifyOpensTheFieldsAndKeepsWhatTheHisGave) {
    struct {
        const char* Origin;
        QVariant AlterTimes;
        QVariant IsHis;
        // From DocManager, an alter count of 2 locks the identity while 0 or null leaves it open.
        // From Monitor the count is not applied, so even 3 leaves it open.
        bool CanAlter;
        // Follows IsHis and not CanAlter: the fields are open in the first case although the
        // change would be refused on saving, and closed whenever the record came with IsHis 1.
        bool NameOpen;
    } cases[] = {
        {"DocManager", 2, QVariant(), false, true},
        {"DocManager", 0, QVariant(), true, true},
        {"DocManager", QVariant(), 1, true, false},
        {"Monitor", 3, 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Origin) + " " + c.AlterTimes.toString().toStdString());
        TSaveRig rig;
        rig.Opener.AlterTimes = c.AlterTimes;
        rig.Opener.IsHis = c.IsHis;
        ASSERT_TRUE(rig.Load());
        TFrmDocumentInfo& f = rig.Form;
        f.SetOrigin(QString::fromLatin1(c.Origin));
        f.btnModify->click();
        EXPECT_FALSE(f.btnModify->isEnabled());
        // A child widget reports itself disabled while its parent is, so the panel must be enabled
        // for the field checks below to tell anything about the fields themselves.
        EXPECT_TRUE(f.Panel10->isEnabled());
        EXPECT_TRUE(f.m_Modifying);
        EXPECT_EQ(f.m_CanAlterPatient, c.CanAlter);
        for (QWidget* w : std::initializer_list<QWidget*>{f.edName, f.edBirthday, f.edInpatient, f.edOutpatient, f.DBEdit3})
            EXPECT_EQ(w->isEnabled(), c.NameOpen) << w->objectName().toStdString();
    }
}
