// The runner of the user-defined reports against the real server and its
// private database: the list and filter boxes, the parameter dialog, the
// statements run on the read-only account, the preview, printing through
// the test printer and the exports; a server that stops answering.
#include <QCoreApplication>
#include <QFile>

#include "uReportShowRig.h"
#include "uSaveFileChooser.h"

namespace {

using reportrig::ReportShowOnServer;

TEST_F(ReportShowOnServer, ListsReportsAndFiltersAndRunsAWeekOfRecordsNarrowedByTheBoxes) {
    EXPECT_EQ(m_Show->ListView1->topLevelItem(0)->text(0), QStringLiteral("1"));
    EXPECT_EQ(m_Show->ListView1->topLevelItem(0)->text(1), QStringLiteral("周记录"));
    EXPECT_EQ(Items(m_Show->ComboBox1), (QStringList{QStringLiteral("-- All --"), QStringLiteral("管理员"),
                                                     QStringLiteral("王医生")}));
    EXPECT_EQ(Items(m_Show->ComboBox2),
              (QStringList{QStringLiteral("-- All --"), QStringLiteral("产房A"), QStringLiteral("空组")}));
    EXPECT_EQ(m_Show->GroupIds()[1], 1001);

    // The dialog proposes a week back and today; the week's records and the patients show.
    QStringList proposed;
    ASSERT_TRUE(Run(1, [&](TFrmParameterSetting& dialog) {
        for (int r = 0; r < dialog.GridModel->rowCount(); ++r)
            proposed << dialog.GridModel->Text(r, QStringLiteral("default_value"));
    }));
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(proposed, (QStringList{QDate::currentDate().addDays(-7).toString(QStringLiteral("yyyy-MM-dd")), today}));
    EXPECT_EQ(Texts(QStringLiteral("DocId")), (QStringList{"D1", "D2", "D3"}));
    EXPECT_EQ(Texts(QStringLiteral("Patient")), (QStringList{"张三", "李四"}));

    // Printed in one job through the test printer.
    const QString folder = QDir(ClientTestFolder()).filePath(QStringLiteral("reportshow-print"));
    QDir(folder).removeRecursively();
    TPdfSinkPrinter printer(folder, 150);
    SetReportPrinter(&printer);
    m_Show->actReportPrint->trigger();
    ASSERT_EQ(printer.Jobs().size(), 1u);
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {printer.Jobs()[0].File, QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(60000));
    const QString printed = QString::fromUtf8(pdftotext.readAllStandardOutput());
    for (const char* text : {"D1", "D2", "D3", "王医生", "张三", "李四"})
        EXPECT_TRUE(printed.contains(QString::fromUtf8(text))) << text << "\n" << printed.toStdString();

    // The operator box: only that operator's records.
    m_Show->ComboBox1->setCurrentIndex(2);
    ASSERT_TRUE(Run(1, Keep));
    EXPECT_EQ(Texts(QStringLiteral("DocId")), (QStringList{"D1", "D3"}));
    // Operator and group: the group's beds 1 and 2.
    m_Show->ComboBox2->setCurrentIndex(1);
    ASSERT_TRUE(Run(1, Keep));
    EXPECT_EQ(m_Show->DeviceCondition(), QStringLiteral(" and (bed_no = 1 or bed_no = 2)"));
    EXPECT_EQ(Texts(QStringLiteral("DocId")), (QStringList{"D1"}));
    // A group without devices: none; the statement without the placeholder still shows.
    m_Show->ComboBox1->setCurrentIndex(0);
    m_Show->ComboBox2->setCurrentIndex(2);
    ASSERT_TRUE(Run(1, Keep));
    EXPECT_EQ(m_Show->DeviceCondition(), QStringLiteral(" and 1 = 2"));
    EXPECT_TRUE(Texts(QStringLiteral("DocId")).isEmpty());
    EXPECT_EQ(Texts(QStringLiteral("Patient")), (QStringList{"张三", "李四"}));
    EXPECT_EQ(Boxes(QStringLiteral("Open Data Failure！")), 0);
}

TEST_F(ReportShowOnServer, ValuesStayValuesAndAStatementThatWritesChangesNothing) {
    // A value that tries to widen the condition finds no operator of that name.
    ASSERT_TRUE(Run(4, [](TFrmParameterSetting& dialog) {
        const int column = dialog.GridModel->ColumnOf(QStringLiteral("default_value"));
        ASSERT_TRUE(dialog.GridModel->setData(dialog.GridModel->index(0, column), QStringLiteral("x' or '1'='1"),
                                              Qt::EditRole));
    }));
    EXPECT_TRUE(Texts(QStringLiteral("DocId")).isEmpty());
    EXPECT_EQ(Texts(QStringLiteral("Patient")).size(), 2);
    ASSERT_TRUE(Run(4, [](TFrmParameterSetting& dialog) {
        const int column = dialog.GridModel->ColumnOf(QStringLiteral("default_value"));
        ASSERT_TRUE(dialog.GridModel->setData(dialog.GridModel->index(0, column), QStringLiteral("王医生"),
                                              Qt::EditRole));
    }));
    EXPECT_EQ(Texts(QStringLiteral("DocId")), (QStringList{"D1", "D3", "D4"}));

    // The update fails on the read-only account; the other statement shows.
    ASSERT_TRUE(Run(3));
    EXPECT_EQ(Texts(QStringLiteral("Patient")), (QStringList{"张三", "李四"}));
    MYSQL* c = m_Db->Connect();
    EXPECT_EQ(kvtest::QueryRows(c, "SELECT `name` FROM patient WHERE p_id LIKE 'P%' ORDER BY p_id"),
              (std::vector<std::vector<std::string>>{{"张三"}, {"李四"}}));
    mysql_close(c);

    // No parameters: no dialog.
    ASSERT_TRUE(Run(2));
    EXPECT_FALSE(m_Show->FrmParameterSetting->isVisible());
    EXPECT_EQ(Texts(QStringLiteral("Patient")), (QStringList{"张三", "李四"}));
}

TEST_F(ReportShowOnServer, ExportsWriteTheShownReportOnceAndAReportWithoutTemplateShowsNothing) {
    const QString folder = QDir(ClientTestFolder()).filePath(QStringLiteral("reportshow-export"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QString asked;
    SetSaveFileChooser([&](QWidget*, const QString& title, const QString&) {
        asked = title;
        return QDir(folder).filePath(QStringLiteral("weekly"));
    });
    // Nothing opened yet.
    m_Show->N1Click();
    EXPECT_EQ(Boxes(QStringLiteral("没有打开报表!")), 1);
    ASSERT_TRUE(Run(2));
    m_Show->txt1Click();
    EXPECT_EQ(asked, QStringLiteral("导出txt"));
    QFile text(QDir(folder).filePath(QStringLiteral("weekly.txt")));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(text.readAll()), QStringLiteral("监护记录\n张三\n李四\n"));
    // The export cleared the report: a second one has nothing to write.
    m_Show->N1Click();
    EXPECT_EQ(Boxes(QStringLiteral("没有打开报表!")), 2);
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("weekly.xlsx"))));
    ASSERT_TRUE(Run(2));
    m_Show->N1Click();
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("weekly.xlsx"))));
    // A workbook that cannot be written.
    ASSERT_TRUE(Run(2));
    SetSaveFileChooser([&](QWidget*, const QString&, const QString&) {
        return QDir(folder).filePath(QStringLiteral("missing/weekly.xlsx"));
    });
    m_Show->N1Click();
    EXPECT_EQ(Boxes(QStringLiteral("Error:没有安装Excel")), 1);
    SetSaveFileChooser({});

    // The report without a template prepares nothing, and says nothing.
    m_Show->OpenReport(QStringLiteral("5"));
    ASSERT_TRUE(PumpUntil([&] { return m_Show->QueryDataSet(1) && m_Show->QueryDataSet(1)->Active(); }, 15000));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(m_Show->frxPreview1->PageCount(), 0);
    EXPECT_TRUE(m_Show->frxReport->CurrentObjectName().isEmpty());
    EXPECT_EQ(Boxes(QStringLiteral("Open Data Failure！")), 0);
    m_Show->N2Click();
    EXPECT_EQ(Boxes(QStringLiteral("没有打开报表!")), 3);
}

TEST_F(ReportShowOnServer, AServerThatStopsAnsweringEndsTheWaitWithOpenDataFailure) {
    m_Server->Signal(SIGSTOP);
    m_Show->OpenReport(QStringLiteral("2"));
    ASSERT_TRUE(PumpUntil([&] { return Boxes(QStringLiteral("Open Data Failure！")) == 1; }, 20000));
    EXPECT_EQ(m_Show->frxPreview1->PageCount(), 0);
    m_Server->Signal(SIGCONT);
}

}  // namespace
