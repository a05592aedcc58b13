/*
 * Creates real client forms and dialogs in the test process and checks what they share with their
 * owner, what they read when made, how live forms are found and how modal runs end. Much of the
 * state is process-wide: the ini file in the program folder, the logger, the global memory pool
 * and the list of live forms. The fixture therefore resets the ini file around each test, and
 * tests that depend on form lifetime control it with scopes or smart pointers.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

#include "uAboutForm.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uClientTestForms.h"
#include "uClientTestSupport.h"
#include "uCommon.h"
#include "uDialogBaseForm.h"
#include "uFrmClientMain.h"
#include "uLog.h"
#include "uMemPool.h"

// The program folder's ClientConfig.ini, as a person would edit it.
class ClientForms : public ::testing::Test {
protected:
    static QString IniPath() { return ClientFilePath(QStringLiteral("ClientConfig.ini")); }
    // Port 1: a main window's link finds nobody there.
    static void WriteIni(const QByteArray& more = {}) {
        WriteTextFile(IniPath(), "[Connection]\nhost=127.0.0.1\nport=1\n" + more);
    }
    void SetUp() override { WriteIni(); }
    // A test may leave extra keys in the shared ini file or the logger switched off. Both are put
    // back here so that later tests do not inherit them.
    void TearDown() override {
        WriteIni();
        TLog::GetInstance()->SetActive(true);
    }
};

TEST_F(ClientForms, AFormOwnedByAClientFormSharesItsPool) {
    TFrmClientMain main;
    ASSERT_NE(main.m_MemPool, nullptr);
    EXPECT_EQ(GetGlobalMemPool(), main.m_MemPool);
    EXPECT_NE(main.m_ClientConfig, nullptr);
    EXPECT_EQ(main.m_ClientConfig, TClientConfig::GetInstance());
    // Never deleted here, because main is its parent and deletes it.
    auto* child = new TFrmTestClientForm(&main);
    EXPECT_EQ(child->m_MemPool, main.m_MemPool);
    EXPECT_EQ(child->m_ClientConfig, main.m_ClientConfig);

    // Declared before underPlain so that the child is destroyed first and detaches itself; in the
    // other order the parent would delete a stack object. A parent that is not a client form has
    // nothing to share, so the pointers stay null.
    QWidget plain;
    TFrmTestClientForm underPlain(&plain);
    EXPECT_EQ(underPlain.m_MemPool, nullptr);
    EXPECT_EQ(underPlain.m_SocketClient, nullptr);
    EXPECT_EQ(underPlain.m_SysUser, nullptr);
    TFrmTestClientForm alone;
    EXPECT_EQ(alone.m_MemPool, nullptr);
}

TEST_F(ClientForms, TheMainWindowsPoolLeavesWithIt) {
    auto main = std::make_unique<TFrmClientMain>();
    ASSERT_EQ(GetGlobalMemPool(), main->m_MemPool);
    // Destroying the window must also clear the global pointer, or later callers would reach a
    // freed pool.
    main.reset();
    EXPECT_EQ(GetGlobalMemPool(), nullptr);
}

TEST_F(ClientForms, LogActiveSwitchesTheLogger) {
    WriteIni("[System]\nLogActive=1\n");
    { TFrmTestClientForm form; }
    // The form lived only for the block above. Its constructor applied the ini value, and the
    // logger keeps that state after the form is gone.
    EXPECT_TRUE(TLog::GetInstance()->IsActive());
    WriteIni("[System]\nLogActive=0\n");
    { TFrmTestClientForm form; }
    EXPECT_FALSE(TLog::GetInstance()->IsActive());
    // Every form made reads the file again.
    WriteIni("[System]\nLogActive=1\nMonitorCount=16\n");
    TFrmTestClientForm form;
    EXPECT_TRUE(TLog::GetInstance()->IsActive());
    EXPECT_EQ(form.m_ClientConfig->MonitorCount, 16);
}

TEST_F(ClientForms, ANewFormsRowsReachTheLanguageTable) {
    // Made before the file is loaded, because creating the form is what puts its rows there.
    TFrmTestClientForm form;
    TClientDataSet table;
    table.LoadFromFile(ClientFilePath(QStringLiteral("LanguageData.xml")));
    ASSERT_TRUE(
        table.Locate("sys_language;frm_name;ctl_name", QVariantList{1, "TFrmTestClientForm", "ButtonTest"}));
    EXPECT_EQ(table.FieldByName("ctl_text")->AsString(), QStringLiteral("测试按钮"));
}

TEST_F(ClientForms, LiveFormsAreFoundInCreationOrder) {
    auto first = std::make_unique<TFrmTestClientForm>();
    TFrmOtherClientForm other;
    TFrmTestClientForm second;
    EXPECT_EQ(TClientBaseForm::FirstOpenForm(QStringLiteral("TFrmTestClientForm")), first.get());
    EXPECT_EQ(TClientBaseForm::FirstOpenForm<TFrmTestClientForm>(), first.get());
    EXPECT_EQ(TClientBaseForm::FirstOpenForm(QStringLiteral("TFrmOtherClientForm")), &other);
    // With the oldest form gone, the same lookup must move on to the next live one of that class
    // and not return a dangling pointer.
    first.reset();
    EXPECT_EQ(TClientBaseForm::FirstOpenForm(QStringLiteral("TFrmTestClientForm")), &second);
    EXPECT_EQ(TClientBaseForm::FirstOpenForm(QStringLiteral("TFrmNoSuchForm")), nullptr);
}

TEST_F(ClientForms, AboutShowsTheVersionOfTheProgramFile) {
    // Checked first so that a missing image file is reported as such, and not as an empty pixmap
    // further down.
    ASSERT_TRUE(QFileInfo::exists(ClientFilePath(QStringLiteral("Images/KorvanLogo.png"))));
    TTFrmAboutDialog about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("关于"));
    const QString version = about.LabelVersion->text();
    EXPECT_TRUE(version.startsWith(QStringLiteral("Version: V0.1.0."))) << version.toStdString();
    EXPECT_TRUE(version.endsWith(QString::fromStdString(BuildDateText(__DATE__)))) << version.toStdString();
    // The dialog is sized from its label and the bevel from the dialog: a label 300 wide gives a
    // dialog of 370 and a bevel of 310.
    EXPECT_EQ(about.width(), about.Label9->width() + 70);
    EXPECT_EQ(about.Bevel5->width(), about.width() - 60);
    EXPECT_FALSE(about.Image1->pixmap().isNull());
    SaveClientScreenshot(about, QStringLiteral("about"));

    // Queued before ShowModal because that call blocks; the click is delivered from inside the
    // dialog's own loop.
    QTimer::singleShot(0, [&] { QTest::mouseClick(about.Button1, Qt::LeftButton); });
    EXPECT_EQ(about.ShowModal(), 1);
    EXPECT_FALSE(about.isVisible());
}

// A dialog shown modally runs its own loop, application-modal, and ends
// however it goes away: the result it was closed with, 0 for the close box, a
// hide or its destruction; the thread's timers go on meanwhile.
TEST_F(ClientForms, AModalDialogEndsHoweverItGoesAway) {
    struct TCase {
        const char* Name;
        std::function<void(TDialogBaseForm*)> End;
        int Result;
    } const cases[] = {
        {"CloseModal", [](TDialogBaseForm* d) { d->CloseModal(2); }, 2},
        {"close box", [](TDialogBaseForm* d) { d->close(); }, 0},
        {"hide", [](TDialogBaseForm* d) { d->hide(); }, 0},
        {"destroyed", [](TDialogBaseForm* d) { delete d; }, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // QPointer becomes null when the dialog is deleted, so the "destroyed" case is neither
        // touched nor deleted a second time after the run.
        QPointer<TDialogBaseForm> dialog = new TDialogBaseForm;
        bool modal = false;
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            // The count goes up on every tick, but only the third one acts. The ticks before it
            // show that timers run inside the modal loop, and later ones must not end the dialog
            // again.
            if (++ticks != 3 || !dialog) return;
            // Recorded before End, since afterwards the dialog may be hidden or deleted.
            modal = QApplication::activeModalWidget() == dialog && dialog->isVisible();
            c.End(dialog);
        });
        ticker.start(1);
        const int result = dialog->ShowModal();
        EXPECT_EQ(result, c.Result);
        EXPECT_TRUE(modal);
        EXPECT_GE(ticks, 3);
        if (dialog) {
            EXPECT_FALSE(dialog->isVisible());
            delete dialog;
        }
    }
}

// A dialog that is closed while it is being shown does not wait at all, and
// one shown again after a modal run runs again.
TEST_F(ClientForms, ADialogClosedAsItShowsEndsAtOnceAndShowsAgain) {
    class TClosingDialog : public TDialogBaseForm {
    protected:
        void showEvent(QShowEvent* event) override {
            // The base handler runs first, so the dialog closes from within its own show event,
            // before ShowModal has begun to wait.
            TDialogBaseForm::showEvent(event);
            if (CloseOnShow) CloseModal(5);
        }

    public:
        bool CloseOnShow = true;
    } dialog;
    EXPECT_EQ(dialog.ShowModal(), 5);
    EXPECT_FALSE(dialog.isVisible());
    dialog.CloseOnShow = false;
    // The dialog is the timer's context object, so the call is dropped if the dialog dies first.
    // The result 7 differs from the earlier 5, so a value left over from the first run would be
    // noticed.
    QTimer::singleShot(0, &dialog, [&] { dialog.CloseModal(7); });
    EXPECT_EQ(dialog.ShowModal(), 7);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ClientForms, TheMainWindowCoversTheWorkArea) {
    TFrmClientMain main;
    main.show();
    // Sizes are compared only after the window is really on screen, when its layout has been
    // applied.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    EXPECT_EQ(main.Panel1->objectName(), QStringLiteral("Panel1"));
    // The status bar below it carries the notices.
    EXPECT_EQ(main.Panel1->width(), main.width());
    // The panel and the status bar together must fill the height exactly, with no gap or overlap.
    EXPECT_EQ(main.Panel1->height() + main.StatusBar->height(), main.height());
    EXPECT_EQ(main.windowTitle(), QStringLiteral("中央胎儿监护系统"));
    SaveClientScreenshot(main, QStringLiteral("main_window"));
}
