// The editor's HIS import over a real loopback link to a scripted server: the
// HIS query with its key types, the answers, the stored-patient search on the
// wire, the merge into the record, the stored patient bound, the local mode,
// the card-read key, the queue list and the local input, the mode switches.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <mutex>

#include "uArchiveTestSupport.h"
#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientTestSupport.h"
#include "uDataSetTableModel.h"
#include "uDocumentInfo.h"
#include "uDocumentInfoHisFields.h"
#include "uMemPool.h"
#include "uMessageBoxRecorder.h"
#include "uScriptedIdCardReader.h"
#include "uScriptedServerPeer.h"
#include "uSocketClient.h"

using archivetest::Packed;
using archivetest::Starts;
using archivetest::TBytes;
using archivetest::TextFrom;
using kvtest::TPeerBytes;
using kvtest::TScriptedServerPeer;

namespace {

// The bed number given to the rig's document. It is also the fourth byte of the packed search
// answers and of the search frames that the tests filter for, so a change here moves both sides
// together.
constexpr int kBed = 3;
// The record's examination time and the day from which the last menses are counted back: an age of
// 38+2 is 38*7+2 = 268 days, and 268 days before 2020-03-10 is 2019-06-16.
const TDateTime kHappen = EncodeDateTime(2020, 3, 10, 9, 0, 0);

// Appends the text to a copy of the head, two bytes per UTF-16 unit with the low byte first: "1"
// becomes 31 00. A character such as 𠀀 is two units and therefore takes four bytes. No length or
// terminator follows.
TBytes Utf16(TBytes head, const QString& text) {
    for (QChar c : text) {
        head.push_back(static_cast<std::uint8_t>(c.unicode() & 0xFF));
        head.push_back(static_cast<std::uint8_t>(c.unicode() >> 8));
    }
    return head;
}

// The patient table as the tests build it. PatientRows() matches values to these columns by
// position, so a column added or moved here means the same change in each literal row below.
const std::vector<std::pair<const char*, TFieldType>> kPatientColumns = {
    {"p_id", ftString},         {"name", ftString},      {"birthday", ftDateTime},  {"social_id", ftString},
    {"outpatient_id", ftString}, {"inpatient_id", ftString}, {"phone", ftString},    {"max_times", ftInteger},
    {"create_time", ftDateTime}, {"last_time", ftDateTime}, {"create_operator", ftString},
    {"last_menses", ftDateTime}, {"p_HIS_id", ftString}};

// With no rows the result still has its columns, which makes it a valid search answer that found
// nobody.
std::unique_ptr<TClientDataSet> PatientRows(const std::vector<std::vector<QVariant>>& rows) {
    return ParamTable(kPatientColumns, rows);
}

// Copies rows by packing the source and unpacking it into the target, so the target receives them
// in the same packed form as a server answer.
void Fill(TClientDataSet* target, const TClientDataSet& source) {
    TMemoryStream stream;
    SaveToPackedStream(source, stream);
    // Saving leaves the position behind the written data; without the rewind the load would start
    // there and find nothing to read.
    stream.SetPosition(0);
    LoadFromPackedStream(*target, stream);
}

// Stands between the link and the editor. It counts each message whether or not a form is set, so
// a test can still wait for deliveries after the editor is gone.
class TForwardSink : public IServerMessageSink {
public:
    TFrmDocumentInfo* Form = nullptr;
    int Messages = 0;
    void ProcessServerMessage(MemNode* message) override {
        ++Messages;
        // A null Form drops the message. That covers the time before the rig has made the form and
        // the time after a test has destroyed it.
        if (Form) Form->ReceiveServerData(message);
    }
};

// The server as the editor sees it: the HIS answer, the stored patients of
// a kind-9 search, the queue list; each scripted by the test.
struct TScript {
    // Answer() holds this for the whole of a reply. A test that changes several fields takes it
    // once around them, so that one reply cannot mix old and new values.
    std::mutex Lock;
    // False means no reply at all, so the editor's wait has to run out. An empty HisAnswer is a
    // different case: the reply is sent, with its head and no text.
    bool AnswerHis = true;
    bool AnswerSearch = true;
    QString HisAnswer;
    std::unique_ptr<TClientDataSet> Stored = PatientRows({});
    QString ListText;
};

// One editor wired to a real link, a scripted peer and a record held in memory. Form keeps raw
// pointers to Config, Link and Doc, which are declared before it and so outlive it. Tests first
// wait for Connected(), then script an answer, run Query() and inspect the frames sent, the boxes
// shown and the two record tables.
struct THisRig {
    QTemporaryDir Dir;
    TScriptedServerPeer Peer;
    TMemPool Pool;
    TScript Script;
    std::unique_ptr<TClientConfig> Config;
    TForwardSink Sink;
    std::unique_ptr<TSocketClient> Link;
    TBedDocument Doc{nullptr, nullptr, &Pool};
    std::unique_ptr<TFrmDocumentInfo> Form;
    // The (table, key) pairs the editor asked its opener for, in order. An empty list shows that
    // no reload was requested.
    std::vector<std::pair<int, int>> Asked;
    // The patient the opener loads for table 10.
    std::unique_ptr<TClientDataSet> Reloaded;

    // The peer's answer function is set before the link exists, so no frame can arrive unanswered
    // for want of it. The config takes its port from the running peer, which is why it is filled
    // in before the link is made.
    THisRig() {
        Peer.SetAnswer([this](const TPeerBytes& m) { return Answer(m); });
        Config = std::make_unique<TClientConfig>(Dir.filePath(QStringLiteral("ClientConfig.ini")));
        Config->host = QStringLiteral("127.0.0.1");
        Config->port = Peer.Port();
        Config->CheckIDActive = true;
        Link = std::make_unique<TSocketClient>(&Pool, &Sink, Config.get());
        Doc.SetBedNo(kBed);
        Doc.SetDocId(QStringLiteral("42"));
        Form = std::make_unique<TFrmDocumentInfo>(nullptr);
        Sink.Form = Form.get();
        Form->m_ClientConfig = Config.get();
        Form->m_SocketClient = Link.get();
        Form->m_BedDocument = &Doc;
        // Several cases let a wait run out, so the sleeps are small here; the closing test raises
        // them again.
        Form->SetHisWaitSleeps(1, 2);
        // The first callback plays the opener: it notes the request and reports success at once.
        // For table 10 with Reloaded set, the rows follow through a zero timer, so they arrive on
        // a later pass of the event loop and not inside the editor's call. The second callback
        // just reports success.
        Form->SetTableCallbacks({[this](int table, std::int32_t key) {
                                     Asked.emplace_back(table, key);
                                     if (table == 10 && Reloaded)
                                         QTimer::singleShot(0, [this] { Fill(Doc.CdsPatient(), *Reloaded); });
                                     return true;
                                 },
                                 [](int, TClientDataSet*) { return true; }});
        // The starting record has p_id 1000 and a null patient name, which the editor treats as
        // having no patient, so a query starts without the overwrite question.
        Rows(QVariant(), QStringLiteral("1000"));
    }
    // Runs the event loop until the link is up, for at most ten seconds. Tests assert it first, as
    // frames sent without a connection would never reach the script.
    bool Connected() { return PumpUntil([this] { return Link->IsConnected(); }, 10000); }

    // The record's rows: a patient row (name null: no stored patient).
    void Rows(const QVariant& name, const QString& pId, const QVariant& hisId = QVariant()) {
        // Fixed values that later checks rely on: birthday 1990-01-02, max_times 3 and a null
        // last_menses. A merge that changes nothing must leave exactly these.
        Fill(Doc.CdsPatient(), *PatientRows({{pId, name, EncodeDate(1990, 1, 2), QStringLiteral("S0"),
                                              QStringLiteral("O0"), QStringLiteral("I0"), QStringLiteral("P0"), 3,
                                              kHappen, kHappen, QStringLiteral("9"), QVariant(), hisId}}));
        // The document row starts with times 3, an old comment, check id C0 and a null IsHis, so a
        // merge is visible in each of them.
        Fill(Doc.CdsDocument(),
             *ParamTable({{"doc_id", ftString}, {"p_id", ftString}, {"times", ftString}, {"comment", ftString},
                          {"happen_time", ftDateTime}, {"gp", ftString}, {"hospital_bed_no", ftString},
                          {"p_HIS_id", ftString}, {"p_HIS_check_id", ftString}, {"IsHis", ftInteger},
                          {"deleted", ftString}},
                         {{QStringLiteral("42"), pId, QStringLiteral("3"), QStringLiteral("旧备注"), kHappen,
                           QStringLiteral("1/0"), QStringLiteral("B0"), hisId, QStringLiteral("C0"), QVariant(),
                           QStringLiteral("0")}}));
        // The p_id is held in three places, both tables and the document object; they have to
        // agree before a query starts.
        Doc.SetPId(pId);
    }

    // Picks the reply from the head bytes of the frame. An empty vector means the server stays
    // silent, which is also the result for any frame not listed here.
    std::vector<TPeerBytes> Answer(const TPeerBytes& m) {
        std::lock_guard<std::mutex> guard(Script.Lock);
        // The fourth byte is the kind of the HIS query. It is echoed in the reply, ahead of the
        // UTF-16 text.
        if (Starts(m, {2, 20, 2}) && m.size() >= 4) {
            if (!Script.AnswerHis) return {};
            return {Utf16({2, 20, 2, m[3]}, Script.HisAnswer)};
        }
        if (Starts(m, {2, 20, 4})) return {Utf16({2, 20, 4}, Script.ListText)};
        // The fifth byte tells the searches apart: 9 looks for the stored patient of a HIS answer,
        // 12 for that of a local input.
        if (Starts(m, {2, 2, 2}) && m.size() >= 5 && (m[4] == 9 || m[4] == 12)) {
            if (!Script.AnswerSearch) return {};
            // A kind-12 search is answered under kind 9 and without rows, so a local input finds
            // no stored patient.
            if (m[4] == 12) return {Packed({2, 2, 2, kBed, 9}, *PatientRows({}))};
            return {Packed({2, 2, 2, kBed, 9}, *Script.Stored)};
        }
        // Kind 11 fills the editor's search grid from LocalRows, whatever condition text the frame
        // carries.
        if (Starts(m, {2, 2, 2}) && m.size() >= 5 && m[4] == 11) return {Packed({2, 2, 2, kBed, 11}, *LocalRows)};
        return {};
    }
    std::unique_ptr<TClientDataSet> LocalRows = PatientRows({});

    // Sets the text for all following HIS queries until the next call; it sends nothing itself.
    void Answer(const QString& json) {
        std::lock_guard<std::mutex> guard(Script.Lock);
        Script.HisAnswer = json;
    }
    // Returns the received frames that begin with these bytes, oldest first. A shorter head
    // matches more: {2, 20} covers both the HIS query and the queue list, which the refusal tests
    // use to show that neither went out.
    std::vector<TPeerBytes> Sent(std::initializer_list<int> head) {
        std::vector<TPeerBytes> out;
        for (const auto& f : Peer.Frames())
            if (Starts(f.Payload, head)) out.push_back(f.Payload);
        return out;
    }
    // The query through ButtonHis, to its end.
    bool Query(const QString& key, int keyType = 0) {
        // The key type is chosen before the key is typed, and the click handler is called
        // directly, so this also runs when ButtonHis is disabled. The handler returns while its
        // waits are still going; Settled() then pumps them to their end.
        Form->cbBoxHIS->setCurrentIndex(keyType);
        Form->EditCheckID->setText(key);
        Form->ButtonHisClick();
        return Settled();
    }
    // True once neither the HIS answer nor the stored patient is being waited for. That includes
    // waits that ran out and queries refused before they started, so it says nothing about
    // success.
    bool Settled() {
        return PumpUntil([this] { return !Form->HisQueryWaiting() && !Form->HisPatientWaiting(); }, 20000);
    }
    // The search conditions the server got (kind 9), as text.
    QStringList Conditions() {
        // Skips the five head bytes. Results pile up over a test, so a loop has to remember the
        // earlier size and look past it. Kind-12 searches are not included.
        QStringList out;
        for (const auto& m : Sent({2, 2, 2, kBed, 9})) out << TextFrom(m, 5);
        return out;
    }
    // Reads the field as text. Checks that depend on a null value ask IsNull on the field itself.
    QString Patient(const char* f) { return Doc.CdsPatient()->FieldByName(QString::fromLatin1(f))->AsString(); }
    QString Document(const char* f) { return Doc.CdsDocument()->FieldByName(QString::fromLatin1(f))->AsString(); }
};

// Lists every box since the recorder was made, not just those of the last step.
QStringList Texts(TMessageBoxRecorder& boxes) {
    QStringList texts;
    for (const auto& box : boxes.Boxes()) texts << box.Text;
    return texts;
}

// Wraps members into a successful answer. The argument is the inside of the data object, without
// its braces: "name":"x" gives {"code":0,"msg":"ok","data":{"name":"x"}}.
QString Answer0(const QString& data) { return QStringLiteral("{\"code\":0,\"msg\":\"ok\",\"data\":{%1}}").arg(data); }

}  // namespace

// Calls the plain functions without a rig. The arguments after the match mode are phone, identity
// number, outpatient number, inpatient number and HIS patient id. In a condition the first column
// has no "a." in front and a second one does; an empty result means there is nothing to search by.
TEST(DocumentInfoHisFields, ConditionsLastMensesAndAnswers) {
    EXPECT_EQ(HisPatientCondition(0, "138", "110", "O", "I", "P"), "phone='138' or a.social_id='110'");
    EXPECT_EQ(HisPatientCondition(0, "", "110", "O", "I", "P"), "social_id='110'");
    // In mode 0 the identity number is required and the phone is just an addition, so a phone
    // alone gives no condition.
    EXPECT_EQ(HisPatientCondition(0, "138", "", "O", "I", "P"), "");
    // A quote in the value is doubled, so O'1 stays one SQL literal.
    EXPECT_EQ(HisPatientCondition(1, "", "", "O'1", "", ""), "outpatient_id='O''1'");
    EXPECT_EQ(HisPatientCondition(1, "", "", "", "I\\2", ""), "inpatient_id='I\\2'") << "backslash as typed";
    EXPECT_EQ(HisPatientCondition(1, "", "", "O", "I", ""), "outpatient_id='O' or a.inpatient_id='I'");
    EXPECT_EQ(HisPatientCondition(1, "", "", "", "", "P"), "");
    EXPECT_EQ(HisPatientCondition(2, "1", "2", "3", "4", "P9"), "p_HIS_id='P9'");
    EXPECT_EQ(HisPatientCondition(2, "1", "2", "3", "4", ""), "");
    // A mode outside 0 to 2 gives no condition even with all values present.
    EXPECT_EQ(HisPatientCondition(5, "1", "2", "3", "4", "5"), "");

    const TDateTime happen = EncodeDate(2020, 3, 10);
    EXPECT_EQ(HisLastMenses("38+2", happen).value_or(0), EncodeDate(2019, 6, 16));
    // None of these yields a date. Three have a part that is not a whole number. The other two are
    // well formed, but their weeks are too low, and 10 itself is still not enough.
    for (const char* kept : {"9+3", "38+x", "38+", "x+1", "10+0"}) {
        SCOPED_TRACE(kept);
        EXPECT_FALSE(HisLastMenses(QString::fromLatin1(kept), happen).has_value());
    }
    // The flag selects dashes instead of slashes; the time of day is cut off either way.
    EXPECT_EQ(HisBirthdayText("2014/05/06 10:20:00", true), "2014-05-06");
    EXPECT_EQ(HisBirthdayText("2014/05/06 10:20:00", false), "2014/05/06");

    // Only text members end up in Data. The number under "id" and the null under "gp" are left out
    // altogether instead of being stored as empty text.
    const THisAnswer a = ParseHisAnswer(R"({"data":{"name":"王𠀀","id":5,"gp":null,"phone":"1"}})");
    EXPECT_TRUE(a.Parsed);
    EXPECT_EQ(a.Code, 0) << "a missing code counts as 0";
    EXPECT_EQ(a.Data.at("name"), QStringLiteral("王𠀀")) << "a character outside GBK survives";
    EXPECT_EQ(a.Data.count("id"), 0u) << "a number is no text";
    EXPECT_EQ(a.Data.count("gp"), 0u);
    EXPECT_FALSE(ParseHisAnswer("{not json").Parsed);
}

// Checks the frame that each key type produces. Index 3 is absent from the table because the queue
// list is requested with a different frame.
TEST(DocumentInfoHisQuery, KeyTypesReachTheServerWithTheirKinds) {
    THisRig rig;
    ASSERT_TRUE(rig.Connected());
    TMessageBoxRecorder boxes(QMessageBox::Yes);
    rig.Form->CheckBoxHis->setChecked(true);
    // A code other than 0 ends the query with a box and no merge, so the record stays without a
    // patient and the next case starts from the same state.
    rig.Answer(QStringLiteral("{\"code\":5}"));
    // KeyType is the index in the combo box and Kind the fourth byte on the wire. For index 4 the
    // key is cut at "=": "123456=789" is sent as "123456", while a key without "=" goes out whole.
    struct {
        int KeyType;
        const char* Key;
        int Kind;
        const char* Sent;
    } cases[] = {{0, "110105", 2, "110105"}, {1, "M1", 3, "M1"}, {2, "Z9", 4, "Z9"}, {4, "123456=789", 6, "123456"},
                 {4, "654321", 6, "654321"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Key);
        // Sent frames accumulate over the cases, so each case checks for exactly one more.
        const size_t before = rig.Sent({2, 20, 2}).size();
        ASSERT_TRUE(rig.Query(QString::fromLatin1(c.Key), c.KeyType));
        const auto sent = rig.Sent({2, 20, 2});
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back()[3], c.Kind);
        EXPECT_EQ(TextFrom(sent.back(), 4), QString::fromLatin1(c.Sent));
        // The editor remembers the key as it was sent, after the cut, not as it was typed.
        EXPECT_EQ(rig.Form->m_HisQueryKey, QString::fromLatin1(c.Sent));
    }
    EXPECT_EQ(Texts(boxes).count(QStringLiteral("查询失败")), 5) << "another code ends in 查询失败";
}

// Covers the ways a query stops before the merge: the user declines, the key is empty, or the
// answer is missing, refused or unreadable.
TEST(DocumentInfoHisQuery, RefusalsAndFailedAnswers) {
    THisRig rig;
    ASSERT_TRUE(rig.Connected());
    rig.Form->CheckBoxHis->setChecked(true);
    {
        // A record with a patient, and the user says No: nothing is sent.
        TMessageBoxRecorder boxes(QMessageBox::No);
        // The patient name makes the editor ask before fetching; the default row, which also has a
        // p_id but a null name, raises no question.
        rig.Rows(QStringLiteral("李四"), QStringLiteral("7"));
        ASSERT_TRUE(rig.Query(QStringLiteral("1")));
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].Text, QStringLiteral("已存在病人信息，是否继续进行获取"));
        EXPECT_EQ(boxes.Boxes()[0].Buttons, QMessageBox::Yes | QMessageBox::No);
        // The queue list stands behind the same question, so a No keeps its request from being
        // sent as well.
        rig.Form->cbBoxHIS->setCurrentIndex(3);
        rig.Form->ButtonHisClick();
        EXPECT_TRUE(rig.Sent({2, 20}).empty());
        // Back to a record without a patient, or the cases below would get the overwrite question
        // in addition to their own boxes.
        rig.Rows(QVariant(), QStringLiteral("1000"));
    }
    TMessageBoxRecorder boxes(QMessageBox::Yes);
    // Empty key.
    ASSERT_TRUE(rig.Query(QString()));
    EXPECT_EQ(Texts(boxes), QStringList{QStringLiteral("请输入查询内容.")});
    EXPECT_TRUE(rig.Sent({2, 20}).empty());

    // Result and Done are the expected m_HisResult and m_HisReplyDone. Code -1 has its own box and
    // result, while a silent server, an empty text and any other code share 查询失败. Text that is not
    // JSON differs from all of them: it shows no box and counts as a finished reply, yet it merges
    // nothing.
    struct {
        const char* Name;
        bool Answered;
        QString Json;
        QStringList Boxes;
        int Result;
        bool Done;
    } cases[] = {
        {"code -1", true, QStringLiteral("{\"code\":-1,\"msg\":\"bad\"}"), {QStringLiteral("请检查身份证号是否正确.")}, -1,
         false},
        {"no answer", false, QString(), {QStringLiteral("查询失败")}, 0, false},
        {"empty answer", true, QString(), {QStringLiteral("查询失败")}, 0, false},
        {"other code", true, QStringLiteral("{\"code\":3}"), {QStringLiteral("查询失败")}, 0, false},
        {"unparsable", true, QStringLiteral("<html>"), {}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        {
            // Both fields change under one lock, so the server cannot pair the new flag with the
            // previous case's text.
            std::lock_guard<std::mutex> guard(rig.Script.Lock);
            rig.Script.AnswerHis = c.Answered;
            rig.Script.HisAnswer = c.Json;
        }
        const size_t before = boxes.Boxes().size();
        // The name shown before the query must still be there afterwards, which proves that the
        // failed answer did not reach the edits.
        const QString name = rig.Form->edName->text();
        ASSERT_TRUE(rig.Query(QStringLiteral("110")));
        const auto all = Texts(boxes);
        EXPECT_EQ(all.mid(int(before)), c.Boxes);
        EXPECT_EQ(rig.Form->m_HisResult, c.Result);
        EXPECT_EQ(rig.Form->m_HisReplyDone, c.Done);
        // No failed answer may go on to the search for a stored patient.
        EXPECT_TRUE(rig.Conditions().isEmpty());
        EXPECT_EQ(rig.Form->edName->text(), name);
    }
}

// The script's stored table is empty here, so each search finds nobody and the answer's own data
// are merged. What varies is whether there is something to search by and whether the record
// already had a patient.
TEST(DocumentInfoHisQuery, MergesTheAnswerIntoTheRecord) {
    THisRig rig;
    ASSERT_TRUE(rig.Connected());
    TMessageBoxRecorder boxes(QMessageBox::Yes);
    rig.Form->CheckBoxHis->setChecked(true);
    // Match selects the identifiers used for the search. Conditions holds the expected text, and
    // an empty list goes together with Merged false: without a condition nothing is searched or
    // merged. StoredName gives the record a named patient beforehand.
    struct {
        const char* Name;
        int Match;
        QString Data;
        bool StoredName;
        QStringList Conditions;
        bool Merged;
        const char* LastMenses;  // empty: unchanged (null)
        const char* Birthday;
    } cases[] = {
        {"identity and phone", 0,
         R"("id":"C7","patientId":"P7","name":"王𠀀","socialId":"110","phone":"138","birthday":"2014/05/06 10:20:00","gestationalAge":"38+2","gp":"2/1","sickbedCode":"B7","outpatientCode":"O7","inpatientCode":"I7")",
         true, {"phone='138' or a.social_id='110'"}, true, "2019-06-16", "2014-05-06"},
        {"phone only", 0, R"("name":"赵","phone":"138")", false, {}, false, "", "1990-01-02"},
        {"both numbers", 1, R"("name":"钱","outpatientCode":"O'8","inpatientCode":"I8","gestationalAge":"9+3")",
         false, {"outpatient_id='O''8' or a.inpatient_id='I8'"}, true, "", "1990-01-02"},
        {"no patientId", 2, R"("name":"孙","socialId":"1")", false, {}, false, "", "1990-01-02"},
        {"patientId", 2, R"("name":"周","patientId":"P5","gestationalAge":"")", false, {"p_HIS_id='P5'"}, true,
         "2020-03-10", "1990-01-02"},
        {"weeks not whole", 2, R"("name":"吴","patientId":"P6","gestationalAge":"38+x")", false, {"p_HIS_id='P6'"},
         true, "", "1990-01-02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The rows are rebuilt for each case, so values merged by one case cannot satisfy the
        // checks of the next.
        rig.Rows(c.StoredName ? QVariant(QStringLiteral("旧名")) : QVariant(), c.StoredName ? "7" : "1000");
        rig.Config->HISInfoMatch = c.Match;
        rig.Answer(Answer0(c.Data));
        const int before = rig.Conditions().size();
        ASSERT_TRUE(rig.Query(QStringLiteral("key")));
        EXPECT_EQ(rig.Conditions().mid(before), c.Conditions);
        // Holds for the cases without a merge too: a good answer finishes the reply even when
        // there is nothing to search by.
        EXPECT_TRUE(rig.Form->m_HisReplyDone);
        // A null date becomes an empty string, which the table uses for "unchanged". With 38+2 the
        // date is 2019-06-16, and 9+3 and 38+x leave it null. An empty gestationalAge that is
        // present in the answer counts as zero days and gives the examination day, 2020-03-10.
        const QString lastMenses = rig.Doc.CdsPatient()->FieldByName("last_menses")->IsNull()
                                       ? QString()
                                       : DateTimeToQDateTime(rig.Doc.CdsPatient()->FieldByName("last_menses")->AsDateTime())
                                             .toString("yyyy-MM-dd");
        EXPECT_EQ(lastMenses, QString::fromLatin1(c.LastMenses));
        EXPECT_EQ(DateTimeToQDateTime(rig.Doc.CdsPatient()->FieldByName("birthday")->AsDateTime()).toString("yyyy-MM-dd"),
                  QString::fromLatin1(c.Birthday));
        // The cases without a merge all start from a null name, so a name that is still null shows
        // that the answer was not taken.
        if (!c.Merged) {
            EXPECT_TRUE(rig.Doc.CdsPatient()->FieldByName("name")->IsNull()) << "nothing merged";
            continue;
        }
        EXPECT_EQ(rig.Document("IsHis"), "1");
        EXPECT_TRUE(rig.Form->Panel10->isEnabled());
        EXPECT_TRUE(rig.Form->btnOk->isEnabled());
        EXPECT_FALSE(rig.Form->btnModify->isEnabled());
        EXPECT_FALSE(rig.Form->edName->isEnabled()) << "fields locked";
        EXPECT_TRUE(rig.Form->edComment->isEnabled());
        if (c.StoredName) {
            // The record had a named patient and the search found none, so the answer becomes a
            // new patient: p_id 0 in both tables, first visit, and the old comment cleared.
            EXPECT_EQ(rig.Patient("p_id"), "0");
            EXPECT_EQ(rig.Document("p_id"), "0");
            EXPECT_EQ(rig.Patient("max_times"), "1");
            EXPECT_EQ(rig.Document("times"), "1");
            EXPECT_EQ(rig.Document("comment"), "");
            EXPECT_EQ(rig.Patient("name"), QStringLiteral("王𠀀"));
            EXPECT_EQ(rig.Form->edName->text(), QStringLiteral("王𠀀"));
            EXPECT_EQ(rig.Patient("p_HIS_id"), "P7");
            EXPECT_EQ(rig.Document("p_HIS_id"), "P7");
            EXPECT_EQ(rig.Document("p_HIS_check_id"), "C7");
            EXPECT_EQ(rig.Patient("social_id"), "110");
            EXPECT_EQ(rig.Patient("phone"), "138");
            EXPECT_EQ(rig.Patient("outpatient_id"), "O7");
            EXPECT_EQ(rig.Patient("inpatient_id"), "I7");
            EXPECT_EQ(rig.Document("gp"), "2/1");
            EXPECT_EQ(rig.Document("hospital_bed_no"), "B7");
            EXPECT_FALSE(rig.Form->DBEdit3->isEnabled()) << "a filled phone stays locked";
        } else {
            EXPECT_EQ(rig.Patient("p_id"), "1000") << "the row without a name keeps its p_id";
            EXPECT_EQ(rig.Patient("max_times"), "3");
            EXPECT_EQ(rig.Document("times"), "3");
            EXPECT_TRUE(rig.Form->DBEdit3->isEnabled()) << "an empty phone is unlocked";
        }
    }
    // One box for the whole table: the first case alone starts with a named patient, and none of
    // the answers counts as a failure.
    EXPECT_EQ(Texts(boxes), QStringList{QStringLiteral("已存在病人信息，是否继续进行获取")});
}

// The search now finds a stored patient, so the editor loads it through the opener instead of
// creating one. The test runs a refusal, a first binding and a second binding on the same form, as
// m_ReplacedPId has to last from one query to the next.
TEST(DocumentInfoHisQuery, BindsTheStoredPatientItFinds) {
    THisRig rig;
    ASSERT_TRUE(rig.Connected());
    TMessageBoxRecorder boxes(QMessageBox::No);
    rig.Form->CheckBoxHis->setChecked(true);
    rig.Config->HISInfoMatch = 2;
    // Builds patient 1001 with max_times 4. The HIS id and the name are parameters, so a copy can
    // differ from the HIS answer in the name alone.
    const auto stored = [](const QVariant& hisId, const char* name) {
        return PatientRows({{QStringLiteral("1001"), QString::fromUtf8(name), EncodeDate(1995, 5, 1),
                             QStringLiteral("110"), QStringLiteral("O1"), QStringLiteral("I1"), QStringLiteral("138"),
                             4, kHappen, kHappen, QStringLiteral("1"), QVariant(), hisId}});
    };
    {
        std::lock_guard<std::mutex> guard(rig.Script.Lock);
        rig.Script.Stored = stored(QStringLiteral("P1"), "张三");
    }
    // These values equal those of the stored row, so the first binding has no difference to
    // report.
    rig.Answer(Answer0(R"("id":"C1","patientId":"P1","name":"张三","birthday":"1995-05-01","socialId":"110","outpatientCode":"O1","inpatientCode":"I1","phone":"138","gp":"1/0","sickbedCode":"B1")"));
    // Script.Stored is what the search returns; Reloaded is what the opener then loads for table
    // 10. They are separate, and the second binding below changes just this one.
    rig.Reloaded = stored(QStringLiteral("P1"), "张三");

    // A record whose patient carries another HIS id: "No" restores the key, nothing changes.
    rig.Rows(QStringLiteral("李四"), QStringLiteral("7"), QStringLiteral("P-OTHER"));
    // The shown patient differs from the 1001 that will be found, so the binding has to count a
    // new visit.
    rig.Form->m_ShownPId = QStringLiteral("7");
    ASSERT_TRUE(rig.Query(QStringLiteral("P1"), 0));
    ASSERT_EQ(Texts(boxes), QStringList{QStringLiteral("已存在病人信息，是否继续进行获取")}) << "the No ends at the first question";
    EXPECT_TRUE(rig.Sent({2, 20}).empty());
    EXPECT_TRUE(rig.Asked.empty());
    // From here on both questions are answered with Yes: the one about the existing patient and
    // the one about the differing HIS id.
    boxes.SetAnswer(QMessageBox::Yes);

    // Yes: the stored patient is bound, m_ReplacedPId keeps the first p_id over two conflicts.
    ASSERT_TRUE(rig.Query(QStringLiteral("P1")));
    // The reloaded rows arrive through a timer, so the checks also wait for the patient table to
    // be open.
    ASSERT_TRUE(PumpUntil([&] { return !rig.Form->HisPatientWaiting() && rig.Doc.CdsPatient()->Active(); }, 20000));
    EXPECT_EQ(rig.Asked, (std::vector<std::pair<int, int>>{{10, 1001}}));
    EXPECT_EQ(rig.Form->m_ReplacedPId, "7");
    EXPECT_EQ(rig.Form->m_FoundPId, "1001");
    EXPECT_EQ(rig.Patient("p_id"), "1001");
    // The stored max_times of 4 goes up by one for this visit, and times and the comment 第5次
    // follow from the same 5.
    EXPECT_EQ(rig.Patient("max_times"), "5");
    EXPECT_EQ(rig.Document("p_id"), "1001");
    EXPECT_EQ(rig.Doc.GetPId(), "1001");
    EXPECT_EQ(rig.Document("times"), "5") << "the shown p_id was another";
    EXPECT_EQ(rig.Document("comment"), QStringLiteral("第5次"));
    EXPECT_EQ(rig.Document("p_HIS_check_id"), "C1");
    EXPECT_EQ(rig.Document("hospital_bed_no"), "B1");
    EXPECT_TRUE(rig.Form->m_DataImported);
    const QStringList texts = Texts(boxes);
    EXPECT_TRUE(texts.contains(QStringLiteral("查询His系统的pid与数据库的不一致,是否覆盖?")));
    EXPECT_FALSE(texts.contains(QStringLiteral("His信息与数据库信息不同.以His信息为准."))) << "identical data";

    // Again with a conflict: m_ReplacedPId stays; the stored data differ once.
    rig.Rows(QStringLiteral("李四"), QStringLiteral("8"), QStringLiteral("P-OTHER"));
    // Now the shown patient is the one that will be found, so this is not another visit: times and
    // comment have to stay as Rows() set them.
    rig.Form->m_ShownPId = QStringLiteral("1001");
    // The reloaded name differs from the HIS answer, which brings up the notice and lets the HIS
    // name replace it.
    rig.Reloaded = stored(QStringLiteral("P1"), "张三改");
    rig.Asked.clear();
    ASSERT_TRUE(rig.Query(QStringLiteral("P1")));
    ASSERT_TRUE(PumpUntil([&] { return !rig.Form->HisPatientWaiting() && rig.Doc.CdsPatient()->Active(); }, 20000));
    // Still the p_id from before the first binding, not the 8 of the current record.
    EXPECT_EQ(rig.Form->m_ReplacedPId, "7");
    EXPECT_EQ(Texts(boxes).count(QStringLiteral("His信息与数据库信息不同.以His信息为准.")), 1);
    EXPECT_EQ(rig.Patient("name"), QStringLiteral("张三")) << "the HIS wins";
    EXPECT_EQ(rig.Document("times"), "3") << "the shown p_id keeps times and comment";
    EXPECT_EQ(rig.Document("comment"), QStringLiteral("旧备注"));
}

// The record has no patient name but carries another HIS id. That skips the overwrite question and
// leads straight to the question about the differing id, which is answered with No.
TEST(DocumentInfoHisQuery, DecliningTheHisIdQuestionChangesNothing) {
    THisRig rig;
    ASSERT_TRUE(rig.Connected());
    rig.Form->CheckBoxHis->setChecked(true);
    rig.Config->HISInfoMatch = 2;
    {
        std::lock_guard<std::mutex> guard(rig.Script.Lock);
        rig.Script.Stored = PatientRows({{QStringLiteral("1001"), QStringLiteral("张三"), EncodeDate(1995, 5, 1),
                                          QString(), QString(), QString(), QString(), 4, kHappen, kHappen,
                                          QStringLiteral("1"), QVariant(), QStringLiteral("P1")}});
    }
    rig.Answer(Answer0(R"("patientId":"P1","name":"张三")"));
    rig.Rows(QVariant(), QStringLiteral("1000"), QStringLiteral("P-OTHER"));
    TMessageBoxRecorder boxes(QMessageBox::No);
    rig.Form->EditCheckID->setText(QStringLiteral("typed"));
    ASSERT_TRUE(rig.Query(QStringLiteral("P1")));
    EXPECT_EQ(Texts(boxes), QStringList{QStringLiteral("查询His系统的pid与数据库的不一致,是否覆盖?")});
    // Query() replaces the text "typed" with P1, so this checks that the key of the declined query
    // is still in the field.
    EXPECT_EQ(rig.Form->EditCheckID->text(), "P1");
    // The opener is asked for a patient after a Yes, so an empty list shows that the binding
    // stopped before any loading.
    EXPECT_TRUE(rig.Asked.empty());
    EXPECT_TRUE(rig.Form->m_ReplacedPId.isEmpty());
    EXPECT_EQ(rig.Patient("p_id"), "1000");
    EXPECT_TRUE(rig.Doc.CdsPatient()->FieldByName("name")->IsNull());
}

// In local mode the answer is checked against the name and age typed into the form, and the record
// stays untouched whatever the outcome.
TEST(DocumentInfoHisQuery, LocalModeOnlyCompares) {
    THisRig rig;
    ASSERT_TRUE(rig.Connected());
    TMessageBoxRecorder boxes(QMessageBox::Yes);
    rig.Config->HISInfoMatch = 0;
    rig.Form->CheckBoxAdd->setChecked(true);
    rig.Form->edName->setText(QStringLiteral("王"));
    // Thirty years and twenty days ago, so the age is 30 full years today and the birthday is well
    // past.
    const QDate born = QDate::currentDate().addYears(-30).addDays(-20);
    // This control takes the age in years, so the birthday in the answer has to come out as 30 to
    // match.
    rig.Form->edBirthday->setValue(30);
    const QString birthday = born.toString("yyyy-MM-dd");
    // A match gives result 0 and a finished reply; another name gives 1 and an unfinished one. The
    // mismatch raises no box, as the check after the loop shows.
    struct {
        QString Name;
        int Result;
        bool Done;
    } cases[] = {{QStringLiteral("王"), 0, true}, {QStringLiteral("李"), 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Result);
        rig.Answer(Answer0(QStringLiteral("\"name\":\"%1\",\"birthday\":\"%2\",\"socialId\":\"110\"").arg(c.Name, birthday)));
        // Local mode keeps ButtonHis disabled; the query runs as Enter would start it.
        rig.Form->EditCheckID->setEnabled(true);
        ASSERT_TRUE(rig.Query(QStringLiteral("110")));
        EXPECT_EQ(rig.Form->m_HisResult, c.Result);
        EXPECT_EQ(rig.Form->m_HisReplyDone, c.Done);
        EXPECT_TRUE(rig.Doc.CdsPatient()->FieldByName("name")->IsNull()) << "nothing changes";
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The card is read under three conditions together: SocialIDUSB is on, the key field is empty and
// the key type is 0. The first three cases each break one of them.
TEST(DocumentInfoHisQuery, CardReadKeyAndEnter) {
    THisRig rig;
    ASSERT_TRUE(rig.Connected());
    TMessageBoxRecorder boxes(QMessageBox::Yes);
    rig.Form->CheckBoxHis->setChecked(true);
    // An unknown code lets each query end without a merge; only what was sent matters here.
    rig.Answer(QStringLiteral("{\"code\":7}"));
    // The test keeps its own share of the reader, so it can look at the recorded calls after
    // handing it to the form.
    auto reader = std::make_shared<kvtest::TScriptedIdCardReader>();
    reader->SetIdNumber("11010519491231002X");
    rig.Form->SetIdCardReader(reader);
    struct {
        const char* Name;
        bool Usb;
        int KeyType;
        const char* Key;
        bool Reads;
        const char* Sent;
    } cases[] = {
        {"SocialIDUSB false", false, 0, "", false, ""},
        {"typed key", true, 0, "typed", false, "typed"},
        {"other key type", true, 2, "", false, ""},
        {"card", true, 0, "", true, "11010519491231002X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        rig.Config->SocialIDUSB = c.Usb;
        reader->Calls.clear();
        const size_t sentBefore = rig.Sent({2, 20, 2}).size();
        const size_t boxesBefore = boxes.Boxes().size();
        ASSERT_TRUE(rig.Query(QString::fromLatin1(c.Key), c.KeyType));
        EXPECT_EQ(!reader->Calls.isEmpty(), c.Reads);
        const auto sent = rig.Sent({2, 20, 2});
        // An empty Sent means no frame at all: without a card the empty key is refused with the
        // same box as in a plain query.
        if (*c.Sent) {
            ASSERT_EQ(sent.size(), sentBefore + 1);
            EXPECT_EQ(sent.back()[3], c.KeyType == 0 ? 2 : 4);
            EXPECT_EQ(TextFrom(sent.back(), 4), QString::fromLatin1(c.Sent));
        } else {
            EXPECT_EQ(sent.size(), sentBefore);
            EXPECT_EQ(Texts(boxes).mid(int(boxesBefore)), QStringList{QStringLiteral("请输入查询内容.")});
        }
    }
    // One Enter in EditCheckID: one query.
    rig.Form->show();
    rig.Form->cbBoxHIS->setCurrentIndex(1);
    rig.Form->EditCheckID->setEnabled(true);
    rig.Form->EditCheckID->setText(QStringLiteral("M5"));
    rig.Form->EditCheckID->setFocus();
    const size_t before = rig.Sent({2, 20, 2}).size();
    QTest::keyClick(rig.Form->EditCheckID, Qt::Key_Return);
    ASSERT_TRUE(rig.Settled());
    ASSERT_TRUE(rig.Peer.WaitFrames(1, 5000));
    EXPECT_EQ(rig.Sent({2, 20, 2}).size(), before + 1);
    // A second query while one waits is ignored.
    rig.Form->ButtonHisClick();
    rig.Form->ButtonHisClick();
    ASSERT_TRUE(rig.Settled());
    EXPECT_EQ(rig.Sent({2, 20, 2}).size(), before + 2);
}

// Walks the queue list from request to import. The three entries differ on purpose: the first has
// an overlong queue number, the second has none, and the third lacks most members.
TEST(DocumentInfoHisList, QueueListRowsAndTheirInput) {
    THisRig rig;
    ASSERT_TRUE(rig.Connected());
    TMessageBoxRecorder boxes(QMessageBox::Yes);
    rig.Form->resize(900, 600);
    rig.Form->show();
    rig.Form->CheckBoxHis->setChecked(true);
    rig.Config->HISInfoMatch = 2;
    {
        std::lock_guard<std::mutex> guard(rig.Script.Lock);
        rig.Script.ListText = QStringLiteral(
            R"({"code":0,"data":[{"queueNo":"A00000000012","name":"甲","id":"C1","patientId":"P1","socialId":"1","birthday":""},)"
            R"({"name":"乙","id":"C2","patientId":"P2","socialId":"2","birthday":"","gestationalAge":"38+2","gp":"2/1","sickbedCode":"B2","phone":"139","inpatientCode":"I2"},)"
            R"({"queueNo":"3","name":"丙","id":"C3"}]})");
    }
    // The list needs no typed key, so choosing it disables the key field and brings up the button
    // for local input.
    rig.Form->cbBoxHIS->setCurrentIndex(3);
    EXPECT_FALSE(rig.Form->EditCheckID->isEnabled());
    EXPECT_FALSE(rig.Form->btnInputLinfo->isHidden());
    rig.Form->ButtonHisClick();
    // The list page opens with the click, before the answer is in; the rows are waited for
    // separately.
    EXPECT_EQ(rig.Form->PageControl1->currentIndex(), 2);
    ASSERT_TRUE(PumpUntil([&] { return rig.Form->m_HisList.size() == 3; }, 10000));
    EXPECT_TRUE(rig.Sent({2, 20, 2}).empty()) << "no HIS query for the list";
    EXPECT_EQ(rig.Sent({2, 20, 4}).size(), 1u);
    // The request is the bare three-byte head, with neither a kind nor a key.
    EXPECT_EQ(rig.Sent({2, 20, 4})[0].size(), 3u);
    TDataSetTableModel* grid = rig.Form->DsHisList;
    // Three entries and a title row, so model row 0 holds the headings and entry n sits in row n.
    ASSERT_EQ(grid->rowCount(), 4);
    EXPECT_EQ(grid->Text(0, 1), QStringLiteral("排队号"));
    EXPECT_EQ(grid->Text(0, 2), QStringLiteral("姓名"));
    EXPECT_EQ(grid->Text(0, 3), QStringLiteral("检查单号"));
    // The queue number is cut to ten characters: A00000000012 is shown as A000000000.
    EXPECT_EQ(grid->Text(1, 1), QStringLiteral("A000000000"));
    // An entry without a queue number keeps its row and shows an empty cell.
    EXPECT_EQ(grid->Text(2, 1), QString());
    EXPECT_EQ(grid->Text(2, 2), QStringLiteral("乙"));
    EXPECT_EQ(grid->Text(3, 3), QStringLiteral("C3"));
    SaveClientScreenshot(*rig.Form, QStringLiteral("editor/his_list"));

    // The title row.
    rig.Form->btnInputHisInfoClick();
    EXPECT_EQ(Texts(boxes), QStringList{QStringLiteral("没有正确信息，不能进行导入")});

    // A row: never searched by patientId (match 2 has nothing to search by),
    // so the wait runs out without a merge; the end steps run.
    rig.Form->strGridHisInfoList->selectRow(1);
    rig.Form->btnInputHisInfoClick();
    ASSERT_TRUE(rig.Settled());
    EXPECT_TRUE(rig.Conditions().isEmpty());
    EXPECT_TRUE(rig.Doc.CdsPatient()->FieldByName("name")->IsNull());
    EXPECT_EQ(rig.Form->PageControl1->currentIndex(), 0);
    EXPECT_TRUE(rig.Form->Panel10->isEnabled());
    // An import empties the list even when nothing was merged, which is why the next press reports
    // an empty table and the list has to be fetched again below.
    EXPECT_TRUE(rig.Form->m_HisList.empty());
    rig.Form->btnInputHisInfoClick();
    EXPECT_EQ(Texts(boxes).last(), QStringLiteral("表中没有信息，不能进行导入"));

    // The list again, searched by identity: merged with an empty p_HIS_id and birthday 1899-12-30.
    rig.Config->HISInfoMatch = 0;
    rig.Form->ButtonHisClick();
    ASSERT_TRUE(PumpUntil([&] { return rig.Form->m_HisList.size() == 3; }, 10000));
    rig.Form->strGridHisInfoList->selectRow(2);
    rig.Form->btnInputHisInfoClick();
    ASSERT_TRUE(rig.Settled());
    EXPECT_EQ(rig.Conditions(), QStringList{"phone='139' or a.social_id='2'"});
    EXPECT_EQ(rig.Patient("name"), QStringLiteral("乙"));
    // The entry does carry patientId P2, but the list import does not take it over. That is also
    // why mode 2 found nothing to search by above.
    EXPECT_EQ(rig.Patient("p_HIS_id"), "");
    EXPECT_EQ(rig.Document("p_HIS_check_id"), "C2");
    EXPECT_EQ(rig.Document("hospital_bed_no"), "B2");
    EXPECT_EQ(rig.Document("gp"), "2/1");
    // An empty birthday is stored as date value 0, which in TDateTime is 1899-12-30.
    EXPECT_EQ(DateTimeToQDateTime(rig.Doc.CdsPatient()->FieldByName("birthday")->AsDateTime()).toString("yyyy-MM-dd"),
              "1899-12-30");
    EXPECT_EQ(DateTimeToQDateTime(rig.Doc.CdsPatient()->FieldByName("last_menses")->AsDateTime()).toString("yyyy-MM-dd"),
              "2019-06-16");
    EXPECT_EQ(rig.Form->m_HisResult, 0);
    EXPECT_EQ(rig.Form->PageControl1->currentIndex(), 0);
    EXPECT_TRUE(rig.Form->btnOk->isEnabled());
    EXPECT_FALSE(rig.Form->btnNew->isEnabled());
}

// Takes a patient from the local search into a record that already has HIS identifiers. The
// personal data come from the chosen row, while the HIS ids, gp and bed number stay those of the
// record.
TEST(DocumentInfoHisList, LocalInputKeepsTheHisIdentifiers) {
    THisRig rig;
    ASSERT_TRUE(rig.Connected());
    TMessageBoxRecorder boxes(QMessageBox::Yes);
    rig.Form->CheckBoxHis->setChecked(true);
    rig.Rows(QStringLiteral("旧名"), QStringLiteral("7"), QStringLiteral("HIS7"));
    rig.Form->m_HisGestationalAge = QStringLiteral("20+1");  // an earlier answer's, never taken
    // This row has its own HIS id, HIS2, so the checks can tell whose id ends up in the record.
    rig.LocalRows = PatientRows({{QStringLiteral("1002"), QStringLiteral("O'Neil"), EncodeDate(1991, 2, 3),
                                  QStringLiteral("S2"), QStringLiteral("O2"), QStringLiteral("I2"),
                                  QStringLiteral("P2"), 2, kHappen, kHappen, QStringLiteral("1"), QVariant(),
                                  QStringLiteral("HIS2")}});
    // Local input belongs to the queue list, index 3; with any other key type tried here it is
    // refused before a search is sent.
    rig.Form->cbBoxHIS->setCurrentIndex(0);
    rig.Form->btnInputLinfoClick();
    EXPECT_EQ(Texts(boxes), QStringList{QStringLiteral("不能进行此操作")});
    EXPECT_TRUE(rig.Sent({2, 2, 2}).empty());

    rig.Form->cbBoxHIS->setCurrentIndex(3);
    rig.Form->btnInputLinfoClick();
    EXPECT_EQ(rig.Form->PageControl1->currentIndex(), 1);
    // The editor asks its opener for both record tables, the patient by p_id 7 and the document by
    // doc_id 42. Reloaded is not set, so the rows remain as they were.
    EXPECT_EQ(rig.Asked, (std::vector<std::pair<int, int>>{{10, 7}, {11, 42}}));
    ASSERT_TRUE(PumpUntil([&] { return rig.Form->CdsSearchPatient()->Active(); }, 10000));
    const auto local = rig.Sent({2, 2, 2, kBed, 11});
    ASSERT_EQ(local.size(), 1u);
    // The local search is for today's patients: the text after the five head bytes is the current
    // date.
    EXPECT_EQ(TextFrom(local[0], 5), QDate::currentDate().toString("yyyy-MM-dd"));

    rig.Form->InputLocalHisInfo();
    ASSERT_TRUE(rig.Settled());
    // The chosen row is looked up among the stored patients by its outpatient and inpatient
    // numbers. The script answers without rows, so the import goes on with a new patient.
    const auto kind12 = rig.Sent({2, 2, 2, kBed, 12});
    ASSERT_EQ(kind12.size(), 1u);
    EXPECT_EQ(TextFrom(kind12[0], 5), "outpatient_id='O2' or a.inpatient_id='I2'");
    EXPECT_EQ(rig.Patient("p_id"), "0") << "a record with a named patient gets a new one";
    EXPECT_EQ(rig.Patient("name"), "O'Neil");
    EXPECT_EQ(rig.Patient("social_id"), "S2");
    EXPECT_EQ(rig.Patient("phone"), "P2");
    EXPECT_EQ(rig.Patient("outpatient_id"), "O2");
    EXPECT_EQ(DateTimeToQDateTime(rig.Doc.CdsPatient()->FieldByName("birthday")->AsDateTime()).toString("yyyy-MM-dd"),
              "1991-02-03");
    // HIS7 comes from the record as it was before the import; HIS2 from the chosen row must not
    // appear.
    EXPECT_EQ(rig.Patient("p_HIS_id"), "HIS7");
    EXPECT_EQ(rig.Document("p_HIS_id"), "HIS7");
    EXPECT_EQ(rig.Document("p_HIS_check_id"), "C0");
    EXPECT_EQ(rig.Document("gp"), "1/0");
    EXPECT_EQ(rig.Document("hospital_bed_no"), "B0");
    EXPECT_TRUE(rig.Form->m_HisGestationalAge.isEmpty());
    EXPECT_TRUE(rig.Doc.CdsPatient()->FieldByName("last_menses")->IsNull())
        << "the last menses stay as they were, never from an earlier answer";
    EXPECT_EQ(rig.Form->PageControl1->currentIndex(), 0);
}

// Ticks one mode after the other and compares the controls with the mode, the key type and the
// presence of a patient. No connection is needed, and each case has its own rig and so its own
// settings file.
TEST(DocumentInfoHisModes, SwitchesWriteTheSettingAndSetTheControls) {
    struct {
        const char* Name;
        bool His;
        bool WithPatient;
        int KeyType;
    } cases[] = {{"HIS, no patient", true, false, 0}, {"HIS, patient", true, true, 2},
                 {"HIS, queue list", true, false, 3}, {"local, no patient", false, false, 1},
                 {"local, patient", false, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        THisRig rig;
        TFrmDocumentInfo& f = *rig.Form;
        // The rows go in before the mode is switched, since the buttons are set according to the
        // patient name at that moment.
        if (c.WithPatient) rig.Rows(QStringLiteral("李"), QStringLiteral("7"));
        f.cbBoxHIS->setCurrentIndex(c.KeyType);
        // Choosing a key type reaches the config at once, without a mode switch.
        EXPECT_EQ(rig.Config->HisComboBoxChoose, c.KeyType);
        f.show();
        // The other mode first, so that ticking this one switches.
        (c.His ? f.CheckBoxAdd : f.CheckBoxHis)->setChecked(true);
        (c.His ? f.CheckBoxHis : f.CheckBoxAdd)->setChecked(true);
        EXPECT_EQ(rig.Config->HisType, c.His);
        // A second config object reads the file back, so this checks what was written and not the
        // value in memory.
        TClientConfig stored(rig.Dir.filePath(QStringLiteral("ClientConfig.ini")));
        stored.LoadConfig();
        EXPECT_EQ(stored.HisType, c.His) << "saved";
        EXPECT_EQ(stored.HisComboBoxChoose, c.KeyType);
        EXPECT_FALSE((c.His ? f.CheckBoxAdd : f.CheckBoxHis)->isChecked());
        // The ticked box is disabled and cannot be unticked; the way out of a mode is to tick the
        // other box, so one of the two stays chosen.
        EXPECT_FALSE((c.His ? f.CheckBoxHis : f.CheckBoxAdd)->isEnabled());
        EXPECT_TRUE((c.His ? f.CheckBoxAdd : f.CheckBoxHis)->isEnabled());
        EXPECT_FALSE(f.Panel10->isEnabled());
        EXPECT_EQ(f.ButtonHis->isEnabled(), c.His);
        EXPECT_EQ(f.btnNew->isHidden(), c.His);
        EXPECT_EQ(f.btnGet->isHidden(), c.His);
        EXPECT_EQ(f.cbBoxHIS->isEnabled(), c.His);
        EXPECT_EQ(f.EditCheckID->isEnabled(), c.His && c.KeyType != 3);
        EXPECT_EQ(!f.btnInputLinfo->isHidden(), c.His && c.KeyType == 3);
        // The button for local information goes with key types 0 and 2, the identity and inpatient
        // numbers that a searched patient can supply.
        EXPECT_EQ(!f.btnLocalInfoHIS->isHidden(), c.His && (c.KeyType == 0 || c.KeyType == 2));
        EXPECT_EQ(f.btnModify->isEnabled(), c.WithPatient);
        EXPECT_EQ(f.btnOk->isEnabled(), c.WithPatient);
        if (!c.His) {
            EXPECT_EQ(f.btnNew->isEnabled(), !c.WithPatient);
            // Panel10 is disabled itself, which makes isEnabled() false for everything inside it.
            // isEnabledTo() leaves the panel out and gives the edit's own state.
            EXPECT_TRUE(f.edName->isEnabledTo(f.Panel10));
            EXPECT_TRUE(f.edComment->isEnabledTo(f.Panel10));
        } else {
            EXPECT_FALSE(f.edName->isEnabledTo(f.Panel10));
            EXPECT_EQ(f.edComment->isEnabledTo(f.Panel10), c.WithPatient) << "a patient locks only name and age";
        }
        EXPECT_EQ(f.LabelHis->styleSheet(), c.His ? "color: white;" : "color: rgb(183,183,183);");
        if (c.His && c.KeyType == 0) {
            f.EditCheckID->setText(QStringLiteral("110105199001020022"));
            SaveClientScreenshot(f, QStringLiteral("editor/his_panel"));
        }
    }
}

// In HIS mode a searched patient is not taken over directly. Depending on the key type, its
// identity or inpatient number starts a HIS query, or it becomes a local input for the queue list;
// the outpatient and card key types do nothing.
TEST(DocumentInfoHisModes, SearchedPatientTakenInHisMode) {
    // RowPId matters for the queue list: the record has p_id 1000, so a row with 1000 is the same
    // patient and is refused, while 1002 leads to the confirmation. Box and Query are empty where
    // no box or no query is expected.
    struct {
        const char* Name;
        int KeyType;
        const char* SocialId;
        const char* Inpatient;
        const char* RowPId;
        const char* Box;
        const char* Query;  // the key sent, empty: none
        bool LocalInput;
    } cases[] = {
        {"identity", 0, "110", "I5", "1002", "", "110", false},
        {"no identity", 0, "", "I5", "1002", "所选档案没有身份证信息记录.", "", false},
        {"inpatient", 2, "110", "I5", "1002", "", "I5", false},
        {"no inpatient", 2, "110", "", "1002", "所选档案没有住院信息记录.", "", false},
        {"queue list", 3, "110", "I5", "1002", "是否确定调入档案：O'Neil", "", true},
        {"queue list, same patient", 3, "110", "I5", "1000", "不能调入与档案一致的病人信息", "", false},
        {"outpatient", 1, "110", "I5", "1002", "", "", false},
        {"card number", 4, "110", "I5", "1002", "", "", false},
    };
    // The row is taken by the button "从…获取" and by a double click on the result grid alike.
    enum class EEntry { Button2, GridDoubleClick };
    for (const auto& c : cases)
        for (const EEntry entry : {EEntry::Button2, EEntry::GridDoubleClick}) {
            SCOPED_TRACE(c.Name);
            SCOPED_TRACE(entry == EEntry::Button2 ? "Button2" : "GrdSearch double click");
            THisRig rig;
            ASSERT_TRUE(rig.Connected());
            // Ok is the answer that confirms the import in the queue list case.
            TMessageBoxRecorder boxes(QMessageBox::Ok);
            rig.Form->CheckBoxHis->setChecked(true);
            rig.Answer(QStringLiteral("{\"code\":9}"));
            rig.LocalRows = PatientRows(
                {{QString::fromLatin1(c.RowPId), QStringLiteral("O'Neil"), EncodeDate(1991, 2, 3),
                  QString::fromLatin1(c.SocialId), QStringLiteral("O2"), QString::fromLatin1(c.Inpatient),
                  QString(), 2, kHappen, kHappen, QStringLiteral("1"), QVariant(), QVariant()}});
            // Fills the result grid first. The condition text is arbitrary, as the script returns
            // LocalRows for any kind-11 search.
            ASSERT_TRUE(rig.Form->SearchePatient(11, QStringLiteral("2026")));
            ASSERT_TRUE(PumpUntil([&] { return rig.Form->CdsSearchPatient()->Active(); }, 10000));
            rig.Form->cbBoxHIS->setCurrentIndex(c.KeyType);
            rig.Form->PageControl1->setCurrentIndex(1);
            if (entry == EEntry::Button2)
                rig.Form->Button2->click();
            else
                emit rig.Form->GrdSearch->doubleClicked(rig.Form->GrdSearch->model()->index(0, 1));
            ASSERT_TRUE(rig.Settled());
            QStringList texts = Texts(boxes);
            // The scripted code 9 makes each query that is sent end in this box; it is removed so
            // that the cases compare just the boxes of their own.
            texts.removeAll(QStringLiteral("查询失败"));
            EXPECT_EQ(texts, *c.Box ? QStringList{QString::fromUtf8(c.Box)} : QStringList{});
            const auto sent = rig.Sent({2, 20, 2});
            if (*c.Query) {
                ASSERT_EQ(sent.size(), 1u);
                EXPECT_EQ(TextFrom(sent[0], 4), QString::fromLatin1(c.Query));
                // A started query brings the editor back from the search page to the first page.
                EXPECT_EQ(rig.Form->PageControl1->currentIndex(), 0);
            } else {
                EXPECT_TRUE(sent.empty());
            }
            // Kind 12 is the stored-patient search of a local input, so a frame of that kind shows
            // that the row went that way and not through HIS.
            EXPECT_EQ(rig.Sent({2, 2, 2, kBed, 12}).size(), c.LocalInput ? 1u : 0u);
            if (c.LocalInput) {
                EXPECT_EQ(rig.Patient("name"), "O'Neil");
            }
        }
}

// Destroys the editor while it waits for the stored patient and then delivers the answers it was
// waiting for. The record belongs to the rig and outlives the form, so a late merge would be
// visible in it.
TEST(DocumentInfoHisQuery, AnEditorClosedInsideAWaitMergesNothing) {
    THisRig rig;
    ASSERT_TRUE(rig.Connected());
    TMessageBoxRecorder boxes(QMessageBox::Yes);
    rig.Form->CheckBoxHis->setChecked(true);
    {
        std::lock_guard<std::mutex> guard(rig.Script.Lock);
        // Without an answer to the search the editor stays in its second wait, after the HIS
        // answer has already been accepted.
        rig.Script.AnswerSearch = false;
    }
    rig.Answer(Answer0(R"("name":"王","socialId":"110")"));
    // Longer sleeps than the rig's 1 and 2, so the wait is still running when the form is
    // destroyed.
    rig.Form->SetHisWaitSleeps(5, 10);
    rig.Form->EditCheckID->setText(QStringLiteral("110"));
    rig.Form->ButtonHisClick();
    // Inside the stored-patient wait: the search went out, its answer never comes.
    ASSERT_TRUE(PumpUntil([&] { return rig.Form->HisPatientWaiting() && !rig.Conditions().isEmpty(); }, 10000));
    // Cleared before the form is deleted, or the sink would pass the next message to a dangling
    // pointer.
    rig.Sink.Form = nullptr;
    rig.Form.reset();
    const int before = rig.Sink.Messages;
    // The server's late answer finds no editor; the record keeps its rows.
    const TBytes late = Packed({2, 2, 2, kBed, 9}, *PatientRows({}));
    ASSERT_TRUE(rig.Peer.SendMessage(late));
    ASSERT_TRUE(rig.Peer.SendMessage(Utf16({2, 20, 2, 2}, Answer0(R"("name":"李")"))));
    // Both late messages have to arrive before the checks; an unchanged record would prove nothing
    // if they were still on their way.
    ASSERT_TRUE(PumpUntil([&] { return rig.Sink.Messages >= before + 2; }, 20000));
    EXPECT_TRUE(rig.Doc.CdsPatient()->FieldByName("name")->IsNull());
    EXPECT_EQ(rig.Patient("p_id"), "1000");
    EXPECT_TRUE(boxes.Boxes().empty());
}
