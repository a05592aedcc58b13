// The patient-document editor on tables the test hands its opener events,
// offscreen: the loading order and keys, the fields worked out from the rows,
// the buttons, the page by Tag, the time-out and the title line.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "uArchiveTestSupport.h"
#include "uBaseForm.h"
#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uClientTestSupport.h"
#include "uDocumentInfo.h"
#include "uDocumentInfoFields.h"
#include "uRecordDates.h"
#include "uLoadingPicture.h"
#include "uMemPool.h"
#include "uMessageBoxRecorder.h"

using namespace archivetest;

namespace {

// Column values that the tests vary before a load. The defaults are chosen so each derived field
// has something to show: 268 days is 38 weeks and 2 days, "1/0" splits at its slash, and the
// birthday lies 29 full years before kHappen.
struct TRecordRows {
    QString PId = QStringLiteral("7");
    QString Controller = QStringLiteral("王医生");
    QString Gp = QStringLiteral("1/0");
    TDateTime Birthday = EncodeDate(1996, 5, 4);
    int GestationDays = 268;
};

// The fixed reference moment. Age and gestation are worked out against this record time, not
// against today's date, so the expected numbers stay the same whenever the tests run.
const TDateTime kHappen = EncodeDateTime(2026, 3, 4, 10, 0, 0);

// Copies a table by packing it into a stream and unpacking it into the target. Saving leaves the
// stream at its end, so it has to be rewound before the load can read anything.
void Fill(TClientDataSet* target, const TClientDataSet& source) {
    TMemoryStream stream;
    SaveToPackedStream(source, stream);
    stream.SetPosition(0);
    LoadFromPackedStream(*target, stream);
}

// An opener that answers each table a turn later and records what was asked.
class TScriptedOpener {
public:
    TScriptedOpener(TBedDocument& doc, TFrmDocumentInfo& form) : m_Doc(doc), m_Form(form) {}
    TRecordRows Rows;
    // When set, a request is still recorded and accepted but no answer is ever queued, which is
    // how the time-out test starves the editor.
    bool Silent = false;
    // Pairs of table number and key in the order of the requests. Tests clear it after loading
    // when they care only about what a later action asks for.
    std::vector<std::pair<int, std::int32_t>> Asked;

    // The lambdas keep a pointer to this opener, so it must live as long as the form may call
    // them. The request is recorded at once, while the rows arrive only on a later turn of the
    // event loop; a test can therefore check Asked without pumping.
    TRecordTableCallbacks Callbacks() {
        return {[this](int table, std::int32_t key) {
                    Asked.emplace_back(table, key);
                    if (!Silent) QTimer::singleShot(0, [this, table] { Answer(table); });
                    return true;
                },
                [](int, TClientDataSet*) { return true; }};
    }

private:
    // Fills the data set that belongs to the table number. Rows is read here and not when the
    // request is made, so a test must set its values before the loop runs.
    void Answer(int table) {
        switch (table) {
            case 11:
                // The p_id in this row decides the key of the patient request that follows: with
                // "7" the editor next asks for table 10 with key 7. last_menses is kHappen less
                // GestationDays, so the difference of the two dates gives the days back.
                Fill(m_Doc.CdsDocument(),
                     *ParamTable({{"doc_id", ftString}, {"p_id", ftString}, {"times", ftInteger}, {"gp", ftString},
                                  {"hospital_bed_no", ftString}, {"comment", ftString}, {"check_id", ftString},
                                  {"controller", ftString}, {"happen_time", ftDateTime},
                                  {"last_menses", ftDateTime}, {"IsHis", ftInteger}},
                                 {{QStringLiteral("42"), Rows.PId, 2, Rows.Gp, QStringLiteral("12床"),
                                   QStringLiteral("备注"), QStringLiteral("C1"), Rows.Controller, kHappen,
                                   kHappen - Rows.GestationDays, QVariant()}}));
                break;
            case 10:
                // The name is eleven characters long on purpose: the name field shows it whole,
                // while the title line cuts it to ten.
                Fill(m_Doc.CdsPatient(),
                     *ParamTable({{"p_id", ftString}, {"name", ftString}, {"birthday", ftDateTime},
                                  {"inpatient_id", ftString}, {"outpatient_id", ftString}, {"phone", ftString}},
                                 {{Rows.PId, QStringLiteral("张三丰的女儿名字很长的"), Rows.Birthday,
                                   QStringLiteral("IN1"), QStringLiteral("OUT1"), QStringLiteral("138")}}));
                break;
            // The remaining tables come back active but without rows, with a doc_id column alone.
            // That is enough for the load to go on to its next table. Numbers not named here, such
            // as 38, land in the dispatch table.
            default: {
                TClientDataSet* target = table == 14   ? m_Doc.CdsDocumentWarn()
                                         : table == 17 ? m_Doc.CdsDocumentEvent()
                                         : table == 15 ? m_Doc.CdsDocumentBPList()
                                                       : m_Doc.CdsDispatch();
                Fill(target, *ParamTable({{"doc_id", ftString}}, {}));
            }
        }
    }
    TBedDocument& m_Doc;
    TFrmDocumentInfo& m_Form;
};

// The members depend on each other in the order they are declared: Doc takes the address of Pool,
// and Opener holds references to Doc and Form. Reordering them would hand out objects not yet
// built, and would also change the order in which they are destroyed.
struct TEditorRig {
    TMemPool Pool;
    TBedDocument Doc{nullptr, nullptr, &Pool};
    TFrmDocumentInfo Form{nullptr};
    TScriptedOpener Opener{Doc, Form};
    TEditorRig() {
        Doc.SetDocId(QStringLiteral("42"));
        ViewState(Doc).SetBedName(QStringLiteral("3床"));
        // Shortens each waiting pass to a millisecond, so the thousands of passes before a
        // time-out go by in seconds.
        Form.SetWaitPassMs(1);
    }
    // Runs a whole load and tells whether it succeeded. The callbacks must be set before
    // ShowDocument, which fails without them. The result is true only if loading ended within the
    // limit and the form also counts as loaded; ending by time-out gives false.
    bool Load() {
        Form.SetTableCallbacks(Opener.Callbacks());
        if (!Form.ShowDocument(&Doc)) return false;
        // The users come as a reply 2/2/3 of the editor's own.
        QTimer::singleShot(0, [this] { SendUsers(); });
        return PumpUntil([this] { return !Form.Loading(); }, 20000) && Form.Loaded();
    }
    // The order of the names matters: the operator box lists them as sent, so 李护士 has index 0 and
    // the default controller 王医生 index 1. The last header byte, 1, marks the users; a reply with 5
    // there is ignored.
    void SendUsers() {
        auto users = ParamTable({{"emp_name", ftString}}, {{QStringLiteral("李护士")}, {QStringLiteral("王医生")}});
        const TBytes reply = Packed({2, 2, 3, 1}, *users);
        Form.ProcessServerReply(reply.data(), int(reply.size()));
    }
};

}  // namespace

TEST(DocumentInfoFields, AgeGestationAndGp) {
    const TDateTime happen = EncodeDate(2026, 3, 4);
    // The age is neither plainly cut nor rounded to the nearest year: 30.995 years counts as 31,
    // but 30.5 stays 30. The small allowance near a birthday makes up for dividing by 365.25.
    EXPECT_EQ(PatientAgeYears(happen - 0.995 * 365.25 - 30 * 365.25, happen), 31);
    EXPECT_EQ(PatientAgeYears(happen - 30.5 * 365.25, happen), 30);
    // Both ends are shut out: 0 and 100 are not shown, 99 still is.
    EXPECT_FALSE(PatientAgeShown(0));
    EXPECT_FALSE(PatientAgeShown(100));
    EXPECT_TRUE(PatientAgeShown(99));
    struct {
        int Days;
        const char* Weeks;
        // Whole weeks and the days left over. 268 is 38 * 7 + 2, giving "38" and "+2"; 14 leaves
        // nothing over and gives "0" without a plus sign; 6 has no full week, so the weeks are
        // empty and not "0".
        const char* Extra;
    } gestation[] = {{6, "", "+6"}, {14, "2", "0"}, {268, "38", "+2"}, {0, "", "0"}};
    for (const auto& g : gestation) {
        SCOPED_TRACE(g.Days);
        EXPECT_EQ(GestationFields(g.Days).Weeks, QString::fromLatin1(g.Weeks));
        EXPECT_EQ(GestationFields(g.Days).Days, QString::fromLatin1(g.Extra));
    }
    struct {
        const char* Gp;
        const char* G;
        // The split is at the first slash, so "1/2/3" gives "1" and "2/3". Without a slash both
        // parts are empty: "2" is not taken as a G on its own.
        const char* P;
    } gps[] = {{"1/0", "1", "0"}, {"2", "", ""}, {"1/2/3", "1", "2/3"}, {"", "", ""}};
    for (const auto& g : gps) {
        SCOPED_TRACE(g.Gp);
        EXPECT_EQ(SplitGp(QString::fromLatin1(g.Gp)).G, QString::fromLatin1(g.G));
        EXPECT_EQ(SplitGp(QString::fromLatin1(g.Gp)).P, QString::fromLatin1(g.P));
    }
}

TEST(DocumentInfoFields, RemainingTime) {
    // The expected values fit 1.25 points a second: 30 minutes are 2250 points. At 2000 points 250
    // are left, which is 200 seconds or 3 minutes 20. At 2025 the rest is exactly 180 seconds, and
    // the seconds part is dropped. At 2250 nothing is left and the text is empty, as it is for a
    // limit of 0 minutes.
    EXPECT_EQ(RemainingTimeText(30, 2000, "分", "秒"), QStringLiteral("3分20秒"));
    EXPECT_EQ(RemainingTimeText(30, 2025, "分", "秒"), QStringLiteral("3分"));
    EXPECT_EQ(RemainingTimeText(30, 2250, "分", "秒"), QString());
    EXPECT_EQ(RemainingTimeText(0, 10, "分", "秒"), QString());
}

TEST(DocumentInfoEditor, LoadsInTheOrderAndFillsTheFields) {
    TEditorRig rig;
    // Tag, point count and event position are set before the load because the editor takes them
    // over while it loads.
    ViewState(rig.Doc).SetTag(15);
    rig.Doc.SetPointCount(3000);
    ViewState(rig.Doc).SetNewEventPos(1234);
    ASSERT_TRUE(rig.Load());
    // The document row must come first, since its p_id supplies the patient key 7; the other
    // requests go by the document id 42.
    const std::vector<std::pair<int, std::int32_t>> order = {{11, 42}, {10, 7}, {14, 42}, {17, 42}, {15, 42}, {38, 42}};
    EXPECT_EQ(rig.Opener.Asked, order);
    TFrmDocumentInfo& f = rig.Form;
    EXPECT_EQ(f.edName->text(), QStringLiteral("张三丰的女儿名字很长的"));
    EXPECT_EQ(f.m_PreName, f.edName->text());
    // Despite its name this field holds the age in years; the date itself is in the three fields
    // checked next, month and day padded to two digits.
    EXPECT_EQ(f.edBirthday->value(), 29);
    EXPECT_EQ(f.edBirthY->text(), "1996");
    EXPECT_EQ(f.edBirthM->text(), "05");
    EXPECT_EQ(f.edBirthD->text(), "04");
    EXPECT_EQ(f.SpinEdit1->value(), 38);
    EXPECT_EQ(f.ComboBox3->currentText(), "+2");
    // The weeks and the extra days joined as loaded, kept beside the fields as the earlier value.
    EXPECT_EQ(f.m_PreGestation, "38+2");
    EXPECT_EQ(f.EditG->text(), "1");
    EXPECT_EQ(f.EditP->text(), "0");
    EXPECT_EQ(f.DBEdit5->text(), QStringLiteral("12床"));
    EXPECT_EQ(f.EditBedName->text(), QStringLiteral("3床"));
    EXPECT_EQ(f.ComboBox5->currentText(), QStringLiteral("王医生"));
    // The name is cut to ten characters here, so the last 的 is missing compared with edName.
    EXPECT_EQ(f.LabelInfo->text(), QStringLiteral("编号:3床  姓名:张三丰的女儿名字很长  档案号:42  时间：") +
                                       rig.Doc.CdsDocument()->FieldByName("happen_time")->AsString());
    EXPECT_FALSE(f.Panel10->isEnabled());
    EXPECT_TRUE(f.Panel11->isHidden()) << "no user with the right to edit";
    // Patient id 7 is a real one, so the record can be modified but not taken as new. The
    // placeholder id 1000 turns these buttons the other way round, as the next test shows.
    EXPECT_FALSE(f.btnNew->isEnabled());
    EXPECT_TRUE(f.btnModify->isEnabled());
    EXPECT_FALSE(f.btnGet->isEnabled());
    EXPECT_TRUE(f.btnOk->isEnabled());
    // Tag 15: the analgesia tabs shown, the fifth visible tab "处方设置".
    EXPECT_TRUE(f.PageControlMain->isTabVisible(f.PageControlMain->indexOf(f.TabSheet7)));
    EXPECT_EQ(f.PageControlMain->currentWidget(), f.TabSheet7);
    // The chart-selected event position presets the position and is cleared.
    EXPECT_EQ(f.EditPosition->value(), 1234);
    EXPECT_EQ(ViewState(rig.Doc).NewEventPos(), 0);
    EXPECT_EQ(f.m_HisResult, 100);
    EXPECT_TRUE(f.CheckBoxAdd->isChecked());
    // Changing the page for the pictures comes last, because it would upset the check of the page
    // chosen by Tag.
    f.PageControlMain->setCurrentWidget(f.TabSheet1);
    SaveClientScreenshot(f, QStringLiteral("editor/document"));
    f.PageControlMain->setCurrentWidget(f.TabSheet66);
    SaveClientScreenshot(f, QStringLiteral("editor/monitor_settings"));
}

TEST(DocumentInfoEditor, FieldCasesAndButtons) {
    struct {
        const char* Case;
        QString PId;
        QString Controller;
        QString Gp;
        TDateTime Birthday;
        int Days;
        int Tag;
        QString Age, Weeks, Extra, G, P;
        int Operator;
        bool NewOn, OkOn;
        // A pointer to member, since each case builds its own form: the expected page is looked up
        // on that form when the case runs.
        QWidget* TFrmDocumentInfo::*Page;
    } cases[] = {
        {"age 0, 6 days, no slash, unknown operator, placeholder patient", QStringLiteral("1000"),
         QStringLiteral("无名"), QStringLiteral("2"), kHappen - 100, 6, 2, "", "", "+6", "", "", -1, true, false,
         &TFrmDocumentInfo::TabSheet3},
        {"age 100, 14 days, two slashes, Tag 5 past the visible tabs", QStringLiteral("7"), QStringLiteral("李护士"),
         QStringLiteral("1/2/3"), kHappen - 100 * 365.25, 14, 5, "", "2", "0", "1", "2/3", 0, false, true,
         &TFrmDocumentInfo::TabSheet1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        TEditorRig rig;
        rig.Opener.Rows.PId = c.PId;
        rig.Opener.Rows.Controller = c.Controller;
        rig.Opener.Rows.Gp = c.Gp;
        rig.Opener.Rows.Birthday = c.Birthday;
        rig.Opener.Rows.GestationDays = c.Days;
        ViewState(rig.Doc).SetTag(c.Tag);
        ASSERT_TRUE(rig.Load());
        TFrmDocumentInfo& f = rig.Form;
        // Trimmed so that a spin box showing only white space for its blank value counts as empty.
        EXPECT_EQ(f.edBirthday->text().trimmed(), c.Age);
        EXPECT_EQ(f.SpinEdit1->text().trimmed(), c.Weeks);
        EXPECT_EQ(f.ComboBox3->currentText(), c.Extra);
        EXPECT_EQ(f.EditG->text(), c.G);
        EXPECT_EQ(f.EditP->text(), c.P);
        EXPECT_EQ(f.ComboBox5->currentIndex(), c.Operator);
        EXPECT_EQ(f.btnNew->isEnabled(), c.NewOn);
        EXPECT_EQ(f.btnGet->isEnabled(), c.NewOn);
        EXPECT_EQ(f.btnModify->isEnabled(), !c.NewOn);
        EXPECT_EQ(f.btnOk->isEnabled(), c.OkOn);
        EXPECT_EQ(f.PageControlMain->currentWidget(), f.*c.Page);
        EXPECT_FALSE(f.PageControlMain->isTabVisible(f.PageControlMain->indexOf(f.TabSheet7)));
    }
}

namespace {

// Qt sets this attribute on a widget disabled by its own call. isEnabled would also be false for a
// field whose parent panel is disabled, as Panel10 is after a load, and could not tell the two
// apart.
bool Locked(QWidget* w) {
    return w->testAttribute(Qt::WA_ForceDisabled);
}

// The grey background goes with the lock but is a separate state, so it is checked on its own:
// locking must paint it and unlocking must take it away.
bool Greyed(QWidget* w) {
    return w->palette().color(QPalette::Base) == QColor(183, 183, 183);
}

}  // namespace

// The lock of the patient fields and, after an import, the empty ones unlocked
// (a field's own state: the panel around them is disabled until a change).
TEST(DocumentInfoEditor, FieldLocksAndTheEmptyFieldsUnlocked) {
    TEditorRig rig;
    ASSERT_TRUE(rig.Load());
    TFrmDocumentInfo& f = rig.Form;
    using F = TFrmDocumentInfo;
    const QStringList painted = {"edName",  "edBirthday", "DBEdit3",   "edOutpatient", "edInpatient",
                                 "DBEdit5", "SpinEdit1",  "edComment", "EditG",        "EditP",
                                 "edBirthY", "edBirthM",  "edBirthD"};
    const QStringList combos = {"ComboBox3", "ComboBox5"};
    // Finds a field by its object name, so that one list of names drives the checks and also
    // labels the failures.
    auto field = [](F& form, const QString& name) {
        QWidget* w = form.findChild<QWidget*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    };
    f.LockPatientFields();
    for (const QString& name : painted + combos) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(Locked(field(f, name)));
        EXPECT_EQ(Greyed(field(f, name)), !combos.contains(name)) << "the combo boxes are not painted";
    }
    f.UnlockPatientFields();
    for (const QString& name : painted + combos) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(Locked(field(f, name)));
        EXPECT_FALSE(Greyed(field(f, name)));
    }
    // Starts from the unlocked state, so that DBEdit5 staying open shows the narrower lock touches
    // no more than it should.
    f.LockNameAndAge();
    EXPECT_TRUE(Locked(f.edName) && Locked(f.edBirthday));
    EXPECT_TRUE(Greyed(f.edName) && Greyed(f.edBirthday));
    EXPECT_FALSE(Locked(f.DBEdit5));

    // The loaded record has ward bed, phone, both numbers, an operator, age 29 and a birth date.
    const QStringList always = {"SpinEdit1", "ComboBox3", "EditG", "EditP", "edComment"};
    struct {
        const char* Case;
        std::function<void(F&)> Prepare;
        QStringList AlsoUnlocked;
    } cases[] = {
        {"all filled: the always-unlocked ones only", [](F&) {}, {}},
        {"phone and outpatient empty, no operator",
         [](F& g) {
             g.DBEdit3->clear();
             g.edOutpatient->clear();
             g.ComboBox5->setCurrentIndex(-1);
         },
         {"DBEdit3", "edOutpatient", "ComboBox5"}},
        {"ward bed and inpatient empty, age 0 on the age panel",
         [](F& g) {
             g.DBEdit5->clear();
             g.edInpatient->clear();
             g.pnlAge->setVisible(true);
             g.edBirthday->setValue(0);
         },
         {"DBEdit5", "edInpatient", "edBirthday"}},
        {"age 0 with the age panel hidden",
         [](F& g) {
             g.pnlAge->setVisible(false);
             g.edBirthday->setValue(0);
         },
         {}},
        {"birth date all empty on its panel",
         [](F& g) {
             g.pnlBirthdate->setVisible(true);
             for (QLineEdit* e : {g.edBirthY, g.edBirthM, g.edBirthD}) e->clear();
         },
         {"edBirthY", "edBirthM", "edBirthD"}},
        {"birth date with a year only",
         [](F& g) {
             g.pnlBirthdate->setVisible(true);
             for (QLineEdit* e : {g.edBirthM, g.edBirthD}) e->clear();
             g.edBirthY->setText(QStringLiteral("1996"));
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // A fresh rig for each case, since the cleared fields and hidden panels of one case would
        // otherwise leak into the next.
        TEditorRig one;
        ASSERT_TRUE(one.Load());
        c.Prepare(one.Form);
        // The fields are emptied first, then locked, then unlocked by content. UnlockEmptyFields
        // judges what the fields hold at the moment of the call, so emptying them afterwards would
        // have no effect.
        one.Form.LockPatientFields();
        one.Form.UnlockEmptyFields();
        for (const QString& name : painted + combos) {
            SCOPED_TRACE(name.toStdString());
            const bool unlocked = always.contains(name) || c.AlsoUnlocked.contains(name);
            EXPECT_EQ(Locked(field(one.Form, name)), !unlocked);
            if (!combos.contains(name)) {
                EXPECT_EQ(Greyed(field(one.Form, name)), !unlocked);
            }
        }
    }
}

// The waiting picture runs from the load at speed 150, its dot walking while it is shown.
TEST(DocumentInfoEditor, LoadingPictureRunsWhileShown) {
    TEditorRig rig;
    EXPECT_TRUE(rig.Form.ImageLoad->isHidden());
    EXPECT_FALSE(rig.Form.ImageLoad->Animate());
    ASSERT_TRUE(rig.Load());
    TLoadingPicture* picture = rig.Form.ImageLoad;
    EXPECT_TRUE(picture->Animate());
    EXPECT_EQ(picture->AnimationSpeed(), 150);
    // A higher speed means a shorter step between frames, hence less than the normal step.
    EXPECT_LT(picture->StepMs(), TLoadingPicture::kNormalStepMs);
    rig.Form.show();
    EXPECT_FALSE(picture->Running()) << "hidden until a query shows it";
    picture->show();
    EXPECT_TRUE(picture->Running());
    // The walk is seen by waiting for a frame number different from the first, which needs the
    // event loop to run; no particular frame is expected.
    const int first = picture->Frame();
    EXPECT_TRUE(PumpUntil([&] { return picture->Frame() != first; }, 10000));
    const QImage shot = picture->grab().toImage();
    bool painted = false;
    // Looks for one clearly blue pixel, with blue more than 80 above red, and leaves both loops at
    // the first hit. A grey or white background does not pass.
    for (int y = 0; y < shot.height() && !painted; ++y)
        for (int x = 0; x < shot.width() && !painted; ++x) painted = qBlue(shot.pixel(x, y)) - qRed(shot.pixel(x, y)) > 80;
    EXPECT_TRUE(painted) << "the dots are drawn";
    picture->grab().scaled(96, 96).save(QStringLiteral(KV_BUILD_DIR "/screenshots/client/editor/loading_picture.png"));
    picture->hide();
    EXPECT_FALSE(picture->Running());
    // Shown again first, so that it runs when the window is hidden; otherwise the last check would
    // pass for the wrong reason.
    picture->show();
    rig.Form.hide();
    EXPECT_FALSE(picture->Running()) << "the window hidden stops it too";
}

TEST(DocumentInfoEditor, SilentOpenerTimesOutAndAsksAgain) {
    TEditorRig rig;
    rig.Opener.Silent = true;
    // The users' reply still arrives, but without the document row the load cannot finish, so it
    // ends by time-out.
    ASSERT_TRUE(rig.Load() == false);
    EXPECT_TRUE(rig.Form.LoadFailed());
    EXPECT_FALSE(rig.Form.isVisible());
    // The document row asked at the start and again at passes 1500 and 3000.
    const std::vector<std::pair<int, std::int32_t>> asked = {{11, 42}, {11, 42}, {11, 42}};
    EXPECT_EQ(rig.Opener.Asked, asked);
    // After a failed load ShowModal must return at once without showing the window; if it opened,
    // the test would hang here.
    rig.Form.ShowModal();
    EXPECT_FALSE(rig.Form.isVisible());
}

TEST(DocumentInfoEditor, NoDocumentOrNoTableEventLoadsNothing) {
    TEditorRig rig;
    EXPECT_FALSE(rig.Form.ShowDocument(nullptr));
    EXPECT_FALSE(rig.Form.ShowDocument(&rig.Doc));  // no table event: "can not found GetDocumentTable.！"
    EXPECT_TRUE(rig.Form.LoadFailed());
}

TEST(DocumentInfoEditor, TextsAndDoctorList) {
    TEditorRig rig;
    // The second argument is a text that differs from the expected one, so getting the message
    // back shows that the name was looked up.
    EXPECT_EQ(rig.Form.GetText(QStringLiteral("InputEventName"), QStringLiteral("x")), QStringLiteral("请输入事件名称！"));
    EXPECT_EQ(rig.Form.GetText(QStringLiteral("OutOfTime"), QStringLiteral("x")), QStringLiteral("系统超时，请重新操作！"));
    std::vector<std::vector<QVariant>> rows;
    // Ids 100 to 110 with names 0 to 10. The box and the id list run in parallel by index, so
    // entry 10 must be 医生10 with id 110. Sorting by name would put 医生9 there.
    for (int i = 0; i < 11; ++i) rows.push_back({100 + i, QStringLiteral("医生%1").arg(i)});
    auto doctors = ParamTable({{"doctorid", ftInteger}, {"name", ftString}}, rows);
    const TBytes reply = Packed({2, 2, 1, 37}, *doctors);
    rig.Form.ProcessServerReply(reply.data(), int(reply.size()));
    ASSERT_EQ(rig.Form.ComboBoxDoctor->count(), 11);
    ASSERT_EQ(rig.Form.DoctorIds().size(), 11u);
    EXPECT_EQ(rig.Form.DoctorIds()[10], 110);
    EXPECT_EQ(rig.Form.ComboBoxDoctor->itemText(10), QStringLiteral("医生10"));
    // Table 5 of a whole-table reply is not the users.
    auto other = ParamTable({{"emp_name", ftString}}, {{QStringLiteral("x")}});
    const TBytes five = Packed({2, 2, 3, 5}, *other);
    rig.Form.ProcessServerReply(five.data(), int(five.size()));
    // This test never calls Load, so no users came earlier and an active table could only be due
    // to the reply just processed.
    EXPECT_FALSE(rig.Form.CdsUser()->Active());
}

TEST(DocumentInfoOpener, ClosingResetsANeverSavedRecordAndStopsAMarkedWindow) {
    TEditorRig rig;
    ASSERT_TRUE(rig.Load());
    TFrmDocumentInfo& f = rig.Form;
    int stopped = -1;
    f.SetStopMonitorEvent([&stopped](int window) { stopped = window; });
    f.SetOrigin(QStringLiteral("Monitor"));
    f.SetMarked(true);
    ViewState(rig.Doc).SetWindowSlot(4);
    // Document id 0 stands for a record never saved. Closing then asks for the patient and the
    // document again with key 0, and the patient id replaced earlier is put back.
    rig.Doc.SetDocId(QStringLiteral("0"));
    f.m_ReplacedPId = QStringLiteral("88");
    rig.Opener.Asked.clear();
    f.show();
    f.SpeedButton1->click();
    // Read straight after the click: requests are recorded as they are made, while their answers
    // are still queued and have not changed the tables.
    const std::vector<std::pair<int, std::int32_t>> reload = {{10, 0}, {11, 0}};
    EXPECT_EQ(rig.Opener.Asked, reload);
    EXPECT_EQ(stopped, 4);
    EXPECT_EQ(rig.Doc.GetPId(), QStringLiteral("88"));
    EXPECT_FALSE(f.isVisible());
    // The editor shows that bed document object, not an equal one.
    TBedDocument other(nullptr, nullptr, &rig.Pool);
    EXPECT_TRUE(f.IsShowingDocument(&rig.Doc));
    EXPECT_FALSE(f.IsShowingDocument(&other));
}

TEST(DocumentInfoOpener, ArchiveAndKeptCopiesTakeNewPatientIdsFromTheIdTable) {
    // Patient ids (table 10) are fetched through a request for table 13 with key 10, both for the
    // archive origin and for a stopped copy from the monitor. For table 11 nothing is asked, and
    // RequestNewId returns false.
    struct {
        const char* Origin;
        bool Copy;
        int Table;
        bool Asks;
    } cases[] = {{"DocManager", false, 10, true}, {"DocManager", false, 11, false},
                 {"Monitor", true, 10, true},     {"Monitor", true, 11, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Origin) + " " + std::to_string(c.Table));
        TEditorRig rig;
        ASSERT_TRUE(rig.Load());
        rig.Form.SetOrigin(QString::fromLatin1(c.Origin));
        ViewState(rig.Doc).SetStoppedCopy(c.Copy);
        rig.Opener.Asked.clear();
        EXPECT_EQ(rig.Form.RequestNewId(c.Table), c.Asks);
        const std::vector<std::pair<int, std::int32_t>> asked =
            c.Asks ? std::vector<std::pair<int, std::int32_t>>{{13, 10}} : std::vector<std::pair<int, std::int32_t>>{};
        EXPECT_EQ(rig.Opener.Asked, asked);
    }
}

TEST(DocumentInfoInput, BirthDateParts) {
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2023));
    TEditorRig rig;
    TFrmDocumentInfo& f = rig.Form;
    // Must exist before the fields are changed, so that it catches the message boxes the checks
    // raise.
    TMessageBoxRecorder boxes;
    f.pnlAge->setVisible(false);
    f.pnlBirthdate->setVisible(true);
    f.show();
    struct {
        const char* Year;
        const char* Month;
        const char* Day;
        const char* MonthAfter;
        const char* DayAfter;
        const char* Box;
    } cases[] = {
        {"2000", "02", "29", "02", "29", ""},          {"2024", "02", "29", "02", "29", ""},
        {"1900", "02", "29", "02", "", "输入日期不正确"}, {"2023", "02", "29", "02", "", "输入日期不正确"},
        {"2024", "02", "30", "02", "", "输入日期不正确"}, {"2024", "04", "31", "04", "", "输入日期不正确"},
        {"2024", "07", "31", "07", "31", ""},          {"2024", "07", "5", "07", "5", ""},
        {"2024", "07", "00", "07", "", "输入日期不正确"}, {"2024", "13", "", "", "", "输入月份不正确"},
        {"2024", "00", "", "", "", "输入月份不正确"},     {"2024", "9", "", "9", "", ""},
        {"abcd", "02", "30", "02", "30", ""},          {"2024", "", "31", "", "31", ""},
        {"2024", "", "32", "", "", "输入日期不正确"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Year) + "-" + c.Month + "-" + c.Day);
        // The recorder keeps the boxes of earlier cases, so only those from this index on belong
        // to the current one.
        const size_t before = boxes.Boxes().size();
        // Emptied first, then filled as year, month, day: the day check needs the other two in
        // place, and leftovers of the last case must not take part in it.
        f.edBirthY->clear();
        f.edBirthM->clear();
        f.edBirthD->clear();
        f.edBirthY->setText(QString::fromLatin1(c.Year));
        f.edBirthM->setText(QString::fromLatin1(c.Month));
        f.edBirthD->setText(QString::fromLatin1(c.Day));
        EXPECT_EQ(f.edBirthM->text(), QString::fromLatin1(c.MonthAfter));
        EXPECT_EQ(f.edBirthD->text(), QString::fromLatin1(c.DayAfter));
        QString shown;
        const auto all = boxes.Boxes();
        // The texts are joined, so a second box in the same case would fail the comparison as
        // well.
        for (size_t i = before; i < all.size(); ++i) shown += all[i].Text;
        EXPECT_EQ(shown, QString::fromUtf8(c.Box));
    }
    // Four year digits move on to the month; three do not.
    f.edBirthY->setFocus();
    f.edBirthY->setText(QStringLiteral("199"));
    EXPECT_FALSE(f.edBirthM->hasFocus());
    f.edBirthY->setText(QStringLiteral("1990"));
    // Offscreen the window may not become active, and then no widget has the focus; that is
    // accepted too.
    EXPECT_TRUE(f.edBirthM->hasFocus() || QApplication::focusWidget() == nullptr);
    SaveClientScreenshot(f, QStringLiteral("editor/birthdate"));
}

TEST(DocumentInfoInput, KeysAndTitle) {
    TEditorRig rig;
    ASSERT_TRUE(rig.Load());
    TFrmDocumentInfo& f = rig.Form;
    // The panel is disabled after a load, and a disabled widget would ignore the typed keys.
    f.Panel10->setEnabled(true);
    f.DBEdit3->setVisible(true);
    f.show();
    f.DBEdit3->clear();
    // The letter is dropped while the digits around it stay, but Backspace must still get through
    // the filter.
    QTest::keyClicks(f.DBEdit3, QStringLiteral("13a8"));
    EXPECT_EQ(f.DBEdit3->text(), "138");
    QTest::keyClick(f.DBEdit3, Qt::Key_Backspace);
    EXPECT_EQ(f.DBEdit3->text(), "13");
    f.edName->setFocus();
    QTest::keyClick(f.edName, Qt::Key_Return);
    EXPECT_NE(QApplication::focusWidget(), f.edName);
    // The phone now reads "13" instead of the loaded "138" and this does not count as a change of
    // patient; a different name does.
    EXPECT_FALSE(f.IsPatientInfoChanged());
    f.edName->setText(QStringLiteral("别人"));
    EXPECT_TRUE(f.IsPatientInfoChanged());
    // The countdown: 30 minutes, 2000 points.
    f.AutoStopMinutes->setValue(30);
    rig.Doc.SetPointCount(2000);
    f.TimerStopMonitorTimer();
    EXPECT_EQ(f.LabelStopMonitor->text(), QStringLiteral("剩余时间:3分20秒"));
    // At 2250 points the 30 minutes are used up and the remaining text is empty. The label is then
    // not rewritten and keeps its last value.
    rig.Doc.SetPointCount(2250);
    f.TimerStopMonitorTimer();
    EXPECT_EQ(f.LabelStopMonitor->text(), QStringLiteral("剩余时间:3分20秒"));
}
