// The adapter tab driven as a person would, the scripted adapter on a pty.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <thread>

#include "uAdapterPage.h"
#include "uAdapterTestSupport.h"
#include "uLinkbenchTestSupport.h"

namespace {

using kvadapter::Bytes;
using namespace std::chrono_literals;

class AdapterPage : public TAdapterLineTest {
protected:
    // Builds and shows the page with its outside needs replaced: the port list is fixed here,
    // while the file chooser reads m_File only when called. A test may therefore set m_File after
    // Make, as long as it does so before the click.
    void Make(bool withPort = true) {
        const QString port = ConsolePort();
        m_Page = std::make_unique<TfrmAdapterPage>(
            [port, withPort] { return withPort ? QStringList{port} : QStringList{}; },
            [this](QWidget*, const QString&) { return m_File; }, ShortAdapterTimings());
        m_Page->Attach(nullptr);
        m_Page->resize(700, 640);
        m_Page->show();
    }
    // Looks a control up by type and object name together; findChild gives null if either doesn't
    // match, so renaming a control means changing the names used here.
    template <typename T>
    T* Find(const char* name) const {
        return m_Page->findChild<T*>(name);
    }
    // Searching by the common base class lets one helper press both push buttons and radio
    // buttons.
    void Click(const char* name) { QTest::mouseClick(Find<QAbstractButton>(name), Qt::LeftButton); }
    // Sends real key events, so the page's own handling of edits runs after each key. The old text
    // is deleted first, which means the field passes through empty before the new text arrives.
    void Type(const char* name, const QString& text) {
        auto* e = Find<QLineEdit>(name);
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, text);
    }
    void Shot(const char* name) {
        QDir().mkpath(QStringLiteral(KV_BUILD_DIR "/screenshots/netconsole"));
        m_Page->grab().save(QStringLiteral(KV_BUILD_DIR "/screenshots/netconsole/") + name + ".png");
    }
    // The page goes first, so it no longer exists when the base class takes down its own part of
    // the fixture.
    void TearDown() override {
        m_Page.reset();
        TAdapterLineTest::TearDown();
    }
    std::unique_ptr<TfrmAdapterPage> m_Page;
    QString m_File;
    TMessageBoxRecorder m_Boxes;
};

TEST_F(AdapterPage, ModeButtonsSetTheSubMonitorNumber) {
    Make();
    Click("RBMode3");
    EXPECT_EQ(Find<QLineEdit>("EditSubId")->text(), "0");
    EXPECT_TRUE(Find<QComboBox>("CBoxKorvan")->isEnabled());
    EXPECT_FALSE(Find<QComboBox>("ComboBoxSet1")->isEnabled());
    Click("RBMode2");
    EXPECT_FALSE(Find<QComboBox>("CBoxKorvan")->isEnabled());
    // Outside mode 3 the number is held within 1 to 200: 0 becomes 1 and 999 becomes 200. Mode 3
    // itself sets 0, as checked above.
    Type("EditSubId", "0");
    EXPECT_EQ(Find<QLineEdit>("EditSubId")->text(), "1");
    Type("EditSubId", "999");
    EXPECT_EQ(Find<QLineEdit>("EditSubId")->text(), "200");
    Click("RBMode5");
    EXPECT_TRUE(Find<QComboBox>("ComboBoxSet1")->isEnabled());
    EXPECT_EQ(Find<QLineEdit>("EditSubId")->text(), "1");
}

TEST_F(AdapterPage, ApplySendsTheSettings) {
    Make();
    EXPECT_EQ(Find<QComboBox>("ComboBoxSet1")->currentText(), "115200");
    // 300 is above the highest address, so the field must read 254 after the click, and the 'S'
    // frame below must carry that corrected value as 0xFE.
    Type("EditRev", "300");
    Click("btnSetOK");
    EXPECT_EQ(Find<QLineEdit>("EditRev")->text(), "254");
    // The frames are sent by the job's thread, so they have to be waited for before they are
    // indexed.
    ASSERT_TRUE(m_Adapter.WaitForFrames(3, 10s));
    const auto frames = m_Adapter.Frames();
    EXPECT_EQ(frames[0], kvadapter::Command('Q', 5, 8));
    EXPECT_EQ(frames[1], kvadapter::Command('R', 1, 0));
    EXPECT_EQ(frames[2], kvadapter::Command('S', 0xFE, 0));
    ASSERT_TRUE(WaitUntil([&] { return !m_Page->HasRunningJob(); }));
    // What the job shows may reach the controls later than its end, hence a second wait instead of
    // a plain check.
    ASSERT_TRUE(
        WaitUntil([&] { return Find<QLabel>("Label24")->text() == QString::fromUtf8("串口已打开!"); }));
    EXPECT_TRUE(
        Find<QPlainTextEdit>("MemoRev")->toPlainText().contains(QString::fromUtf8("目标地址设置成功")));
    Shot("adapter_applied");
}

TEST_F(AdapterPage, QueryFillsTheControls) {
    // Answers the way a query needs it: first the acknowledgement of the letter, then the report,
    // held back a little.
    m_Adapter.SetResponder([](const Bytes& f) {
        return std::vector<kvadapter::Step>{{kvadapter::Ack(static_cast<char>(f[7])), 0},
                                            {kvadapter::Report(4, 0, 33, 250, 3, 1), 20}};
    });
    Make();
    Click("btnOpenCom");
    // The version text serves as the signal that the report was handled; the other controls are
    // read right after it without waiting, so they must be filled by then.
    ASSERT_TRUE(WaitUntil([&] { return Find<QLabel>("Label26")->text() == "3.1"; }));
    // Modes 3 and 4 share this button. The reported 4 checks it and is told apart by index 1 in
    // CBoxKorvan.
    EXPECT_TRUE(Find<QRadioButton>("RBMode3")->isChecked());
    EXPECT_EQ(Find<QComboBox>("CBoxKorvan")->currentIndex(), 1);
    EXPECT_EQ(Find<QLineEdit>("EditSubId")->text(), "33");
    EXPECT_EQ(Find<QLineEdit>("EditRev")->text(), "250");
}

TEST_F(AdapterPage, NoPortChosen) {
    Make(false);
    Click("btnOpenCom");
    ASSERT_EQ(m_Boxes.Boxes().size(), 1u);
    EXPECT_EQ(m_Boxes.Boxes()[0].Text, "Please to select the COM port!");
    // The upgrade button gives the same message in the label, whereas the open button used a box.
    Click("StartUpGrade");
    EXPECT_EQ(Find<QLabel>("Label24")->text(), "Please to select the COM port!");
    Click("btnStartAdapter");
    EXPECT_FALSE(m_Page->HasRunningJob());
}

TEST_F(AdapterPage, BadNumberStartsNoJob) {
    Make();
    Type("EditSubId", "abc");
    Click("btnSetOK");
    ASSERT_EQ(m_Boxes.Boxes().size(), 1u);
    EXPECT_EQ(m_Boxes.Boxes()[0].Text, "'abc' is not a valid integer value");
    EXPECT_FALSE(m_Page->HasRunningJob());
    // Gives a job started by mistake the time to send something; without the pause, the empty
    // frame list would prove little.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(m_Adapter.Frames().empty());
}

TEST_F(AdapterPage, UnreadableFirmware) {
    Make();
    // No such file is created, so reading it fails and the upgrade must end before a job starts.
    m_File = m_Dir.path() + "/missing.bin";
    Click("StartUpGrade");
    EXPECT_EQ(Find<QLabel>("Label24")->text(), "Can't find the data file!");
    EXPECT_FALSE(m_Page->HasRunningJob());
}

TEST_F(AdapterPage, ClearStopsTheJobWithoutWaiting) {
    Make();
    QFile f(m_Dir.path() + "/fw.bin");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Large enough that the transfer is still under way when the first progress text appears and
    // the stop is clicked.
    f.write(QByteArray(65536, 'x'));
    f.close();
    m_File = f.fileName();
    Click("StartUpGrade");
    ASSERT_TRUE(WaitUntil([&] {
        return Find<QPlainTextEdit>("MemoRev")->toPlainText().contains(QString::fromUtf8("升级过程："));
    }));
    QElapsedTimer t;
    t.start();
    Click("btnSetStop");
    EXPECT_LE(t.elapsed(), 250);  // it waits 100 ms at most, never for the thread's end
    EXPECT_FALSE(m_Page->HasRunningJob());
    EXPECT_TRUE(Find<QPlainTextEdit>("MemoSend")->toPlainText().isEmpty());
    EXPECT_TRUE(Find<QPlainTextEdit>("MemoRev")->toPlainText().isEmpty());
    EXPECT_TRUE(Find<QLabel>("Label24")->text().isEmpty());
    EXPECT_TRUE(Find<QPushButton>("btnOpenPort")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("btnSetStop")->isEnabled());
    // the next job gets the port once the stopped one has let go of it
    m_Adapter.Close();
    // The adapter was cut off in the middle of a file, so it is opened afresh before it has to
    // take a command again.
    ASSERT_TRUE(m_Adapter.Open(m_Pty->Adapter()));
    Click("btnStartAdapter");
    EXPECT_TRUE(m_Adapter.WaitForFrames(1, 10s));
}

TEST_F(AdapterPage, HostedByTheConsoleWindow) {
    // The window gets a folder of its own holding its options and language file, and the current
    // directory is moved there for the length of the test.
    QTemporaryDir folder;
    QFile options(folder.path() + "/Options.ini");
    ASSERT_TRUE(options.open(QIODevice::WriteOnly));
    options.write("[System]\nLanguage=2052\nSocketPort=0\n");
    options.close();
    QFile::copy(QStringLiteral(KV_SOURCE_DIR "/resources/netconsole/Chs.ini"), folder.path() + "/Chs.ini");
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder.path());
    {
        // The inner scope destroys the window before the directory is set back and the folder is
        // removed.
        TfrmLinkbench window(folder.path());
        const QString port = ConsolePort();
        // No file chooser is given because this test never starts an upgrade.
        auto* page = new TfrmAdapterPage([port] { return QStringList{port}; }, {}, ShortAdapterTimings());
        window.SetAdapterPage(page);
        // The port list must be filled and a port selected as soon as the page is hosted, before
        // its tab is opened.
        EXPECT_EQ(page->findChild<QComboBox*>("ComPort")->currentText(), port);
        auto* tabs = window.findChild<QTabWidget*>("PageControl1");
        tabs->setCurrentWidget(window.findChild<QWidget*>("TabSheetUpdateCOM"));
        EXPECT_EQ(tabs->tabText(tabs->currentIndex()), QString::fromUtf8("通用适配器"));
        window.show();
        QDir().mkpath(QStringLiteral(KV_BUILD_DIR "/screenshots/netconsole"));
        window.grab().save(QStringLiteral(KV_BUILD_DIR "/screenshots/netconsole/adapter_tab.png"));
        QTest::mouseClick(page->findChild<QPushButton*>("btnStartAdapter"), Qt::LeftButton);
        ASSERT_TRUE(m_Adapter.WaitForFrames(1, 10s));
        QElapsedTimer t;
        t.start();
        window.close();  // a running job is stopped and waited for at most 1 s
        // The bound is the one second allowed for the job plus half a second for closing the
        // window itself.
        EXPECT_LT(t.elapsed(), 1500);
    }
    QDir::setCurrent(previous);
}

}  // namespace
