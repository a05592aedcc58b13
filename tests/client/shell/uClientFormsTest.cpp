#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <memory>

#include "uAboutForm.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uClientTestForms.h"
#include "uClientTestSupport.h"
#include "uCommon.h"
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
    auto* child = new TFrmTestClientForm(&main);
    EXPECT_EQ(child->m_MemPool, main.m_MemPool);
    EXPECT_EQ(child->m_ClientConfig, main.m_ClientConfig);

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
    main.reset();
    EXPECT_EQ(GetGlobalMemPool(), nullptr);
}

TEST_F(ClientForms, LogActiveSwitchesTheLogger) {
    WriteIni("[System]\nLogActive=1\n");
    { TFrmTestClientForm form; }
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
    first.reset();
    EXPECT_EQ(TClientBaseForm::FirstOpenForm(QStringLiteral("TFrmTestClientForm")), &second);
    EXPECT_EQ(TClientBaseForm::FirstOpenForm(QStringLiteral("TFrmNoSuchForm")), nullptr);
}

TEST_F(ClientForms, AboutShowsTheVersionOfTheProgramFile) {
    ASSERT_TRUE(QFileInfo::exists(ClientFilePath(QStringLiteral("Images/KorvanLogo.png"))));
    TTFrmAboutDialog about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("关于"));
    const QString version = about.LabelVersion->text();
    EXPECT_TRUE(version.startsWith(QStringLiteral("Version: V0.1.0."))) << version.toStdString();
    EXPECT_TRUE(version.endsWith(QString::fromStdString(BuildDateText(__DATE__)))) << version.toStdString();
    EXPECT_EQ(about.width(), about.Label9->width() + 70);
    EXPECT_EQ(about.Bevel5->width(), about.width() - 60);
    EXPECT_FALSE(about.Image1->pixmap().isNull());
    SaveClientScreenshot(about, QStringLiteral("about"));

    QTimer::singleShot(0, [&] { QTest::mouseClick(about.Button1, Qt::LeftButton); });
    EXPECT_EQ(about.ShowModal(), 1);
    EXPECT_FALSE(about.isVisible());
}

TEST_F(ClientForms, TheMainWindowCoversTheWorkArea) {
    TFrmClientMain main;
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    EXPECT_EQ(main.Panel1->objectName(), QStringLiteral("Panel1"));
    // The status bar below it carries the notices.
    EXPECT_EQ(main.Panel1->width(), main.width());
    EXPECT_EQ(main.Panel1->height() + main.StatusBar->height(), main.height());
    EXPECT_EQ(main.windowTitle(), QStringLiteral("中央胎儿监护系统"));
    SaveClientScreenshot(main, QStringLiteral("main_window"));
}
