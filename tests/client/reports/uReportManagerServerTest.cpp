// The maintenance window of the user-defined reports against the real server
// and its private database: new reports and their statement pages, the
// parameters that the statements name, the runs, the saves through the
// report command and their answers, opening a stored report again, and the
// template designer.
#include "uReportManagerRig.h"

namespace {

using namespace reportrig;

// Counts by adding the comparison, which is 1 for a match and 0 otherwise. It leaves the dataset
// at its end.
int RowCount(TClientDataSet& ds, const QString& field, int value) {
    int n = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) n += ds.FieldByName(field)->AsInteger() == value;
    return n;
}

// Follows the numbering of statement pages through adding, deleting and adding again, on a report
// that has not been saved.
TEST_F(ReportManagerOnServer, ANewReportStartsWithOneStatementAndStatementsTakeTheSmallestFreeNumber) {
    ASSERT_NO_FATAL_FAILURE(New());
    EXPECT_EQ(m_Man->PageControlMain->tabText(0), QStringLiteral("报表预览"));
    EXPECT_EQ(m_Man->PageControlMain->currentWidget(), m_Man->StatementPage(1));
    EXPECT_EQ(m_Man->PageControlMain->tabText(1), QStringLiteral("数据查询1"));
    EXPECT_EQ(m_Man->QueryFrame(1)->objectName(), QStringLiteral("fram_Query_1"));
    EXPECT_EQ(m_Man->QueryFrame(1)->SqlText(), QStringLiteral("select 1"));
    EXPECT_EQ(m_Man->QueryFrame(1)->MemoSql->font().pixelSize(), 16);
    const QString name = m_Man->dbedt1->text();
    EXPECT_TRUE(name.startsWith(QStringLiteral("新建报表") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))))
        << name.toStdString();
    // Until it is saved, a new report has the id -1, and its statement rows point to it with the
    // same -1.
    EXPECT_EQ(m_Man->cdsReport.FieldByName(QStringLiteral("sys_id"))->AsInteger(), -1);
    EXPECT_EQ(m_Man->cdsReportSql.FieldByName(QStringLiteral("rp_sysid"))->AsInteger(), -1);

    // Statements 1 and 3: the next is 2. Deleting removes page and row, the slot stays.
    m_Man->actSqlAddExecute();
    // Pages 1, 2 and 3 now exist. After 2 is deleted the next statement becomes 2 again, not 4.
    m_Man->actSqlAddExecute();
    m_Man->PageControlMain->setCurrentWidget(m_Man->StatementPage(2));
    m_Man->actSqlDeleteExecute();
    EXPECT_EQ(m_Man->StatementPage(2), nullptr);
    EXPECT_EQ(RowCount(m_Man->cdsReportSql, QStringLiteral("sort_no"), 2), 0);
    EXPECT_NE(m_Man->QueryDataSet(2), nullptr);
    m_Man->actSqlAddExecute();
    ASSERT_NE(m_Man->StatementPage(2), nullptr);
    EXPECT_EQ(m_Man->PageControlMain->currentWidget(), m_Man->StatementPage(2));
    // Three rows, numbered 1, 3 and 2: the deleted row did not come back beside the new one.
    EXPECT_EQ(m_Man->cdsReportSql.RecordCount(), 3);
    // The preview page is never deleted.
    m_Man->PageControlMain->setCurrentWidget(m_Man->TabSheetPreView);
    m_Man->actSqlDeleteExecute();
    // The preview page and three statement pages.
    EXPECT_EQ(m_Man->PageControlMain->count(), 4);
}

// Feeds texts to CollectParams directly, without running them, and looks at the names it takes and
// at the parameter rows it creates.
TEST_F(ReportManagerOnServer, ParameterNamesEndOnlyAtABlankOrACarriageReturn) {
    ASSERT_NO_FATAL_FAILURE(New());
    struct TCase {
        QString Text;
        QStringList Names;
    };
    // The cases fix where a name stops. In "(:name, 2)" the comma is no end, so the name is
    // "name,". In ":first\r\n" the carriage return ends it, and in ":second)" the end of the text
    // does, so the bracket stays in the name.
    const TCase cases[] = {
        {QStringLiteral("select * from t where a = :a and b = :b"), {"a", "b"}},
        {QStringLiteral("select :x "), {"x"}},
        {QStringLiteral("where n in (:name, 2)"), {"name,"}},
        {QStringLiteral("where a = :first\r\nand b = :second)"), {"first", "second)"}},
        {QStringLiteral(":alone"), {"alone"}},
        {QStringLiteral("select 1"), {}},
    };
    for (const TCase& c : cases) {
        // NameList grows from call to call, so the size beforehand marks where the names of this
        // case begin.
        const int before = static_cast<int>(m_Man->NameList().size());
        m_Man->CollectParams(c.Text);
        EXPECT_EQ(m_Man->NameList().mid(before), c.Names) << c.Text.toStdString();
    }
    // Each name once in the parameters, its caption and logic name the name itself.
    EXPECT_EQ(ParamNames(), (QStringList{"a", "b", "x", "name,", "first", "second)", "alone"}));
    TClientDataSet& p = m_Man->cdsReportParam;
    ASSERT_TRUE(p.Locate(QStringLiteral("name"), QStringLiteral("first")));
    EXPECT_EQ(p.FieldByName(QStringLiteral("caption"))->AsString(), QStringLiteral("first"));
    EXPECT_EQ(p.FieldByName(QStringLiteral("logic_name"))->AsString(), QStringLiteral("first"));
    EXPECT_EQ(p.FieldByName(QStringLiteral("rp_sysid"))->AsInteger(), -1);
    m_Man->CollectParams(QStringLiteral(":a"));
    // The cases gave 2 + 1 + 1 + 2 + 1 + 0 = 7 names, all different. Collecting ":a" again adds no
    // row.
    EXPECT_EQ(p.RecordCount(), 7);
}

// Runs three statements at once, the second of them faulty, and checks which parameters survive,
// what the dialog's value does and which grids fill.
TEST_F(ReportManagerOnServer, RunningKeepsTheUsedParametersAsksForThemAndFillsTheGrids) {
    ASSERT_NO_FATAL_FAILURE(New());
    SetStatement(1, QStringLiteral("select doc_id, controller from document where controller = :who order by doc_id"));
    // The column does not exist, so this statement fails on the server. Slot 2 is therefore not
    // waited for below, and its grid must stay empty.
    SetStatement(2, QStringLiteral("select nosuchcolumn from patient"));
    SetStatement(3, QStringLiteral("select name from patient where p_id like 'P%' order by p_id"));
    // A parameter no statement uses, and one differing in case from ":who".
    TClientDataSet& p = m_Man->cdsReportParam;
    for (const char* name : {"unused", "Who"}) {
        p.Append();
        p.FieldByName(QStringLiteral("rp_sysid"))->SetAsInteger(-1);
        p.FieldByName(QStringLiteral("name"))->SetAsString(QString::fromLatin1(name));
        p.Post();
    }
    // The comparison is case-sensitive, so the value goes to "who" and not to the row "Who", which
    // is in the dialog as well if the dialog lists every kept parameter.
    m_Edit = [](TFrmParameterSetting& dialog) {
        for (int r = 0; r < dialog.GridModel->rowCount(); ++r)
            if (dialog.GridModel->Text(r, QStringLiteral("name")) == QStringLiteral("who"))
                ASSERT_TRUE(dialog.GridModel->setData(
                    dialog.GridModel->index(r, dialog.GridModel->ColumnOf(QStringLiteral("default_value"))),
                    QStringLiteral("王医生"), Qt::EditRole));
    };
    ASSERT_TRUE(Query({1, 3}));
    // One dialog serves the whole run, not one for each statement.
    EXPECT_EQ(m_Dialogs, 1);
    // "unused" is gone. "Who" is kept because it matches ":who" when case is ignored, yet the
    // exact name "who" still got a row of its own behind it.
    EXPECT_EQ(ParamNames(), (QStringList{"Who", "who"}));
    EXPECT_EQ(Column(1, QStringLiteral("doc_id")), (QStringList{"D1", "D3", "D4"}));
    EXPECT_EQ(Column(3, QStringLiteral("name")), (QStringList{"张三", "李四"}));
    EXPECT_EQ(m_Man->QueryFrame(2)->GridModel->rowCount(), 0);
    EXPECT_TRUE(m_Man->QueryFrame(1)->GridModel->ReadOnly());
    // The failed statement 2 does not bring up a message box.
    EXPECT_EQ(m_Boxes.Boxes().size(), 0u);
    // The editor's text reached the statement row.
    ASSERT_TRUE(m_Man->cdsReportSql.Locate(QStringLiteral("sort_no"), 3));
    EXPECT_TRUE(m_Man->cdsReportSql.FieldByName(QStringLiteral("sql_str"))->AsString().startsWith("select name"));

    // The preview lays the rows out in the template.
    m_Man->frxReport->LoadFromBytes(RunnerTemplate());
    m_Man->actReportPreviewExecute();
    EXPECT_EQ(m_Man->PageControlMain->currentWidget(), m_Man->TabSheetPreView);
    EXPECT_GT(m_Man->frxPreview1->PageCount(), 0);
}

// Saves a new report three times, first whole, then unchanged, then with a new name, and compares
// the stored rows after the first and the third. At the end the runner opens the result.
TEST_F(ReportManagerOnServer, SavesANewReportWithItsStatementsAndParametersAndTheSecondSaveOnlyItsTemplate) {
    ASSERT_NO_FATAL_FAILURE(New());
    SetStatement(1, QStringLiteral("select doc_id, controller from document where controller = :who order by doc_id"));
    SetStatement(2, QStringLiteral("select name from patient where p_id like 'P%' order by p_id"));
    // The statements name a single parameter, so row 0 of the dialog is ":who".
    m_Edit = [](TFrmParameterSetting& dialog) {
        ASSERT_TRUE(dialog.GridModel->setData(
            dialog.GridModel->index(0, dialog.GridModel->ColumnOf(QStringLiteral("default_value"))),
            QStringLiteral("王医生"), Qt::EditRole));
    };
    ASSERT_TRUE(Query({1, 2}));
    m_Man->frxReport->LoadFromBytes(RunnerTemplate());
    // setText does not emit textEdited, so the signal is emitted by hand in the next step. The
    // edit itself stays empty, which means the saved name must come from the signal's argument.
    m_Man->dbedt1->setText(QString());
    m_Man->dbedt1->textEdited(QStringLiteral("按操作者新"));  // as the user types it
    ASSERT_TRUE(Save());
    EXPECT_EQ(LastBox(), QStringLiteral("Save OK"));
    // The list held 1 to 5.
    EXPECT_EQ(Rows("SELECT `name`, HEX(rp_data) FROM sys_report WHERE sys_id = 6"),
              (std::vector<std::vector<std::string>>{
                  {"按操作者新", RunnerTemplate().toHex().toUpper().toStdString()}}));
    EXPECT_EQ(Rows("SELECT sort_no FROM sys_report_sql WHERE rp_sysid = 6 ORDER BY sort_no"),
              (std::vector<std::vector<std::string>>{{"1"}, {"2"}}));
    // The value typed into the parameter dialog is stored as the parameter's default.
    EXPECT_EQ(Rows("SELECT `name`, caption, default_value FROM sys_report_params WHERE rp_sysid = 6"),
              (std::vector<std::vector<std::string>>{{"who", "who", "王医生"}}));

    // Unchanged: nothing is sent or stored twice, and the report stands saved.
    EXPECT_EQ(m_Man->cdsReportSql.ChangeCount() + m_Man->cdsReportParam.ChangeCount(), 0);
    const size_t boxes = m_Boxes.Boxes().size();
    m_Man->actReportSaveExecute();
    // Checked without pumping: with no changes there is no reply to wait for, and the box appears
    // within the action itself.
    EXPECT_EQ(m_Man->PendingSaves(), 0);
    EXPECT_EQ(m_Boxes.Boxes().size(), boxes + 1);
    EXPECT_EQ(LastBox(), QStringLiteral("Save OK"));
    // A changed name sends the report row alone.
    m_Man->dbedt1->textEdited(QStringLiteral("按操作者"));
    m_Man->actReportSaveExecute();
    // One outstanding reply stands for the report row. The counts below show that the two
    // statements and the parameter were not inserted a second time.
    EXPECT_EQ(m_Man->PendingSaves(), 1);
    ASSERT_TRUE(PumpUntil([&] { return m_Man->PendingSaves() == 0; }, 15000));
    EXPECT_EQ(LastBox(), QStringLiteral("Save OK"));
    EXPECT_EQ(Rows("SELECT `name` FROM sys_report WHERE sys_id = 6")[0][0], "按操作者");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM sys_report_sql WHERE rp_sysid = 6")[0][0], "2");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM sys_report_params WHERE rp_sysid = 6")[0][0], "1");

    // The runner finds it and shows the same rows.
    m_Show = qobject_cast<TFrmReportShow*>(
        m_Main->OpenFormInPage(QStringLiteral("TFrmReportShow"), m_Main->TabSheetConfig, {}));
    ASSERT_NE(m_Show, nullptr);
    // The five seeded reports and the one just saved.
    ASSERT_TRUE(PumpUntil([&] { return m_Show->ListView1->topLevelItemCount() == 6; }, 15000));
    // Now that m_Show is set, the rig's timer also answers a parameter dialog of the runner, and
    // m_Edit still writes the same value into its first row.
    m_Show->OpenReport(QStringLiteral("6"));
    ASSERT_TRUE(PumpUntil([&] { return m_Show->frxPreview1->PageCount() > 0; }, 15000));
    QStringList ids;
    // Gathers the printed text of the memo "DocId" over the prepared pages, in page order. It must
    // equal the doc_id column that the maintenance window shows for statement 1.
    for (const TPreparedPage& page : m_Show->frxReport->Prepared()->Pages)
        for (const TFr3View& view : page.Views)
            if (view.Name == QStringLiteral("DocId")) ids << view.Text;
    EXPECT_EQ(ids, Column(1, QStringLiteral("doc_id")));
}

// Goes through the ways a save can fail, one after another on the same report, so each part starts
// from the changes that the part before left behind.
TEST_F(ReportManagerOnServer, SaveFailuresAreShownAndKeepTheirChanges) {
    ASSERT_NO_FATAL_FAILURE(New());
    // No name.
    m_Man->dbedt1->textEdited(QStringLiteral("  "));
    // Save returns true here although nothing was stored: the box about the missing name has
    // appeared and no reply is outstanding. A name of blanks counts as no name.
    ASSERT_TRUE(Save());
    EXPECT_EQ(LastBox(), QStringLiteral("请输入报表名称!"));
    EXPECT_EQ(m_Man->PendingSaves(), 0);
    m_Man->dbedt1->textEdited(QStringLiteral("失败报表"));

    // A parameter row left at -1 is not sent; the others are.
    TClientDataSet& p = m_Man->cdsReportParam;
    p.Append();
    // The id -1 holds this row back, while rp_sysid 6 is the id that the report gets in the same
    // save. That lets the row be stored later without touching the link.
    p.FieldByName(QStringLiteral("sys_id"))->SetAsInteger(-1);
    p.FieldByName(QStringLiteral("rp_sysid"))->SetAsInteger(6);
    p.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("x"));
    p.Post();
    ASSERT_TRUE(Save());
    const auto boxes = m_Boxes.Boxes();
    // Guards the index size() - 2 used next. The message about the row comes before the closing
    // box, so it is the last but one.
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[boxes.size() - 2].Text, QStringLiteral("保存失败,错误ID"));
    EXPECT_EQ(LastBox(), QStringLiteral("Save OK"));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM sys_report WHERE sys_id = 6")[0][0], "1");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM sys_report_params WHERE rp_sysid = 6")[0][0], "0");
    // The row that was not sent still counts as a change, so a later save can pick it up.
    EXPECT_GT(p.ChangeCount(), 0);

    // Refused replies (the server answers 0 when a role may not maintain reports), fed
    // before the server's own replies come: the last one decides the box, a refused
    // table keeps its changes for the next save, a stored one does not send them again.
    TClientDataSet& s = m_Man->cdsReportSql;
    // Prepares one change in each child table. The statement gets a new text, and the parameter
    // loses its -1, after which it can be sent. It is the dataset's sole row, since the statement
    // "select 1" names no parameter.
    ASSERT_TRUE(s.Locate(QStringLiteral("sort_no"), 1));
    s.Edit();
    s.FieldByName(QStringLiteral("sql_str"))->SetAsString(QStringLiteral("select 2"));
    s.Post();
    p.Edit();
    p.FieldByName(QStringLiteral("sys_id"))->Clear();
    p.Post();
    // Hands the window a five-byte reply as if it had come from the server. The fourth byte names
    // the table and the fifth the result, 1 for stored and 0 for refused. The buffer is a local
    // array, so it is valid just for the duration of this direct call.
    auto reply = [&](std::uint8_t table, std::uint8_t result) {
        std::uint8_t bytes[5] = {2, 7, 2, table, result};
        MemNode node{};
        node.buffer = bytes;
        node.use_size = 5;
        m_Man->ReceiveServerData(&node);
    };
    m_Man->dbedt1->textEdited(QStringLiteral("失败报表2"));
    m_Man->actReportSaveExecute();
    // One reply each for the report row, the statements and the parameters. No events are pumped
    // from the save up to the checks, so the server's own replies cannot get in between.
    ASSERT_EQ(m_Man->PendingSaves(), 3);
    // Table 8 is the report, 24 its statements and 25 its parameters, as the change counts below
    // show. The refusal comes last, so the closing box reports a failure although two tables were
    // stored.
    reply(8, 1);
    reply(24, 1);
    reply(25, 0);
    EXPECT_EQ(LastBox(), QStringLiteral("Save Failure."));
    EXPECT_EQ(m_Man->cdsReport.ChangeCount(), 0);
    EXPECT_EQ(s.ChangeCount(), 0);
    EXPECT_GT(p.ChangeCount(), 0);
    // The real server did store the row; the refusal was just fed to the window. Waiting here
    // makes sure that the first request has been carried out before the next save goes out.
    ASSERT_TRUE(PumpUntil([&] { return Rows("SELECT COUNT(*) FROM sys_report_params WHERE rp_sysid = 6")[0][0] == "1"; },
                          15000));
    // Saved again: the parameters alone; an earlier refusal followed by a stored last reply: "Save OK".
    p.Edit();
    p.FieldByName(QStringLiteral("caption"))->SetAsString(QStringLiteral("某值"));
    p.Post();
    s.Edit();
    s.FieldByName(QStringLiteral("sql_str"))->SetAsString(QStringLiteral("select 3"));
    s.Post();
    m_Man->actReportSaveExecute();
    // Two replies are due, for the statements and the parameters, because the report row has no
    // change left after its accepted reply.
    ASSERT_EQ(m_Man->PendingSaves(), 2);
    // Now the refusal comes first and the acceptance last, so the box says "Save OK" even though
    // the statements were refused and keep their change.
    reply(24, 0);
    reply(25, 1);
    EXPECT_EQ(LastBox(), QStringLiteral("Save OK"));
    EXPECT_GT(s.ChangeCount(), 0);
    EXPECT_EQ(p.ChangeCount(), 0);

    // A template larger than the link takes: at once, not counted, kept.
    QString text;
    // The fixed seed gives the same 120000 letters on each run.
    QRandomGenerator random(7);
    for (int i = 0; i < 120000; ++i) text += QChar(u'a' + static_cast<char16_t>(random.bounded(26)));
    m_Man->frxReport->LoadFromBytes(Template(Band(QStringLiteral("TfrxPageHeader"), QStringLiteral("PageHeader1"), 0,
                                                  20, Memo(QStringLiteral("Big"), 0, 0, 300, text))));
    const size_t before = m_Boxes.Boxes().size();
    m_Man->actReportSaveExecute();
    // Checked at once, without pumping: the failure has to be noticed on the client's side, before
    // any reply could arrive. The change of the template stays for a later save.
    EXPECT_EQ(m_Boxes.Boxes().size(), before + 1);
    EXPECT_EQ(LastBox(), QStringLiteral("Save Failure."));
    EXPECT_EQ(m_Man->PendingSaves(), 0);
    EXPECT_GT(m_Man->cdsReport.ChangeCount(), 0);
}

// Opens a report with two statements and then one with none, to show that the second leaves
// nothing of the first behind.
TEST_F(ReportManagerOnServer, OpensAStoredReportWithItsStatementPagesAndTemplate) {
    // A sixth report beside the five seeded ones, without statements and without a template. Rows
    // serves here to run an insert, and its result is ignored.
    Rows("INSERT INTO sys_report (sys_id, out_id, `name`) VALUES (9, 9, '无语句')");
    // The second page appears once the statements have arrived, so waiting for it covers the first
    // page too.
    ASSERT_TRUE(Open(1, [&] { return m_Man->StatementPage(2) != nullptr; }));
    EXPECT_EQ(m_Chooser.size(), 6);
    EXPECT_EQ(m_Chooser.front(), QStringLiteral("周记录"));
    EXPECT_EQ(m_Man->dbedt1->text(), QStringLiteral("周记录"));
    // The preview page and two statement pages; the first statement, at index 1, is the current
    // one.
    ASSERT_EQ(m_Man->PageControlMain->count(), 3);
    EXPECT_EQ(m_Man->PageControlMain->currentIndex(), 1);
    EXPECT_TRUE(m_Man->QueryFrame(1)->SqlText().startsWith(QStringLiteral("select doc_id, controller")));
    EXPECT_TRUE(m_Man->QueryFrame(2)->SqlText().startsWith(QStringLiteral("select name from patient")));
    // The template must come back from the database byte for byte.
    EXPECT_EQ(m_Man->frxReport->SaveToBytes(), RunnerTemplate());
    // Its grids fill when its statements run (the first keeps its placeholder "str" here and fails).
    ASSERT_TRUE(Query({2}));
    EXPECT_EQ(Column(2, QStringLiteral("name")), (QStringList{"张三", "李四"}));

    // A report without statements shows none of the report before.
    ASSERT_TRUE(Open(9, [&] { return m_Man->PageControlMain->count() == 1; }))
        << m_Man->PageControlMain->count() << " " << m_Man->FrmReportOpen->ChosenId().toStdString() << " "
        << m_Man->FrmReportOpen->isVisible() << " " << m_Man->cdsReportParam.Active() << " " << m_Man->dbedt1->text().toStdString();
    EXPECT_EQ(m_Man->PageControlMain->count(), 1);
    // The inserted row has no template data, so the template of report 1 must have been dropped.
    EXPECT_FALSE(m_Man->frxReport->HasTemplate());
    EXPECT_EQ(m_Boxes.Boxes().size(), 0u);
}

}  // namespace

namespace {

using namespace reportrig;

// Builds a small template with a heading memo "Head" and a data band that prints the name field of
// frxDBDataSet1 for each row. head is printed or evaluated as given, extraBands is placed behind
// the data band, and root goes to Template as its second argument, which one case uses to add a
// script.
QByteArray PatientTemplate(const QString& head, const QString& extraBands = {}, const QString& root = {}) {
    return Template(Band(QStringLiteral("TfrxPageHeader"), QStringLiteral("PageHeader1"), 0, 20,
                         Memo(QStringLiteral("Head"), 0, 0, 300, head)) +
                        Band(QStringLiteral("TfrxMasterData"), QStringLiteral("MasterData1"), 40, 18,
                             Memo(QStringLiteral("Patient"), 0, 0, 300, QStringLiteral("[frxDBDataSet1.\"name\"]")),
                             QStringLiteral("frxDBDataSet1")) +
                        extraBands,
                    root);
}

// Returns the texts of the memo with this name in print order. A memo in a data band appears once
// per row, so "Patient" gives one entry for each patient.
QStringList MemoTexts(const TPreparedReport& report, const QString& memo) {
    QStringList texts;
    for (const TPreparedPage& page : report.Pages)
        for (const TFr3View& view : page.Views)
            if (view.Name == memo) texts << view.Text;
    return texts;
}

// Takes one template through the designer: the check, a file, the edit with preview, the return to
// the window, the save and the opening from the server.
TEST_F(ReportManagerOnServer, TheDesignerChecksPreviewsAndHandsBackTheTemplateThatIsSavedAndOpenedAgain) {
    ASSERT_NO_FATAL_FAILURE(New());
    SetStatement(1, QStringLiteral("select name from patient where p_id like 'P%' order by p_id"));
    ASSERT_TRUE(Query({1}));
    TFrmReportDesigner* designer = m_Man->FrmReportDesigner;
    // Gives the check the dataset behind a name by asking the window's report. Statement 1 has to
    // be run first, so that frxDBDataSet1 has fields to compare with.
    auto lookup = [&](const QString& name) { return m_Man->frxReport->DataSet(name); };

    // A new template: A4 portrait, margins 10 mm, nothing to complain of.
    designer->SetTemplate({});
    TFr3Template fresh;
    QString error;
    // An ASSERT, because the page values below are read from the parsed result; the pointer to the
    // first page is checked for null next.
    ASSERT_TRUE(ParseFr3Template(designer->Template(), fresh, error)) << error.toStdString();
    ASSERT_NE(fresh.FirstReportPage(), nullptr);
    EXPECT_EQ(fresh.FirstReportPage()->PaperWidth, 210);
    EXPECT_EQ(fresh.FirstReportPage()->PaperHeight, 297);
    EXPECT_EQ(fresh.FirstReportPage()->LeftMargin, 10);
    EXPECT_EQ(fresh.FirstReportPage()->Orientation, QPageLayout::Portrait);
    EXPECT_TRUE(CheckReportTemplate(designer->Template(), lookup).Problems.isEmpty());

    // The check names a dataset without slot, a missing field, a script; a broken file is not ok.
    struct TCase {
        const char* Title;
        QByteArray Xml;
        QString Problem;
    };
    // Each entry has a single fault and a piece of text that must occur in the reported problems.
    // "[frxDBDataSet7.\"name\"]" must bring up the dataset's name, since there is no slot 7, and
    // "age" the field's, since statement 1 selects name alone.
    const TCase cases[] = {
        {"no slot 7",
         PatientTemplate(QStringLiteral("[frxDBDataSet7.\"name\"]")), QStringLiteral("frxDBDataSet7")},
        {"a field the rows lack", PatientTemplate(QStringLiteral("[frxDBDataSet1.\"age\"]")), QStringLiteral("age")},
        {"a script", PatientTemplate(QStringLiteral("x"), {}, QStringLiteral("ScriptText.Text=\"begin end.\"")),
         QStringLiteral("script")},
        {"not XML", QByteArrayLiteral("<TfrxReport"), QStringLiteral("模板不可读")},
    };
    for (const TCase& c : cases) {
        const TReportTemplateCheck check = CheckReportTemplate(c.Xml, lookup);
        EXPECT_TRUE(check.Problems.join('\n').contains(c.Problem)) << c.Title << ": "
                                                                    << check.Problems.join('\n').toStdString();
    }
    // The counterpart to the cases above: a faultless template must be accepted, and the listing
    // must name the band, its type and its dataset.
    const TReportTemplateCheck good = CheckReportTemplate(PatientTemplate(QStringLiteral("名单")), lookup);
    EXPECT_TRUE(good.Ok);
    EXPECT_TRUE(good.Problems.isEmpty()) << good.Problems.join('\n').toStdString();
    EXPECT_TRUE(good.Lines.join('\n').contains(QStringLiteral("MasterData1 (TfrxMasterData) 数据集 frxDBDataSet1")));

    // A .fr3 file written and read back gives the same template.
    const QString file = QDir(ClientTestFolder()).filePath(QStringLiteral("designer.fr3"));
    designer->SetTemplate(PatientTemplate(QStringLiteral("文件")));
    // Compared with what the designer itself returns, not with the bytes passed in, so the check
    // concerns the way through the file alone.
    const QByteArray written = designer->Template();
    ASSERT_TRUE(designer->SaveFile(file));
    // Emptied before loading; otherwise the old template would still be there and the comparison
    // would hold even if LoadFile did nothing.
    designer->SetTemplate({});
    ASSERT_TRUE(designer->LoadFile(file));
    EXPECT_EQ(designer->Template(), written);

    // Edited in the designer, previewed there with the slot's rows, taken with OK.
    QTimer edit;
    // Set on the first tick that finds the designer open, so the edit happens once. It also proves
    // afterwards that the timer did its work.
    bool previewed = false;
    QStringList shown;
    QObject::connect(&edit, &QTimer::timeout, [&] {
        if (previewed || !designer->isVisible()) return;
        previewed = true;
        designer->MemoTemplate->setPlainText(QString::fromUtf8(PatientTemplate(QStringLiteral("产妇名单"))));
        EXPECT_TRUE(designer->btnPreviewClick());
        designer->btnOk->click();
    });
    edit.start(10);
    // Returns after the timer has clicked OK, so the results can be checked without pumping.
    m_Man->actReportDesignExecute();
    ASSERT_TRUE(previewed);
    EXPECT_EQ(designer->frxPreview->PageCount(), 1);
    // OK hands the edited text to the window's report unchanged, byte for byte.
    EXPECT_EQ(m_Man->frxReport->SaveToBytes(), PatientTemplate(QStringLiteral("产妇名单")));
    m_Man->actReportPreviewExecute();
    // The heading is printed once, as the report fits on one page, and the patient memo once for
    // each of the two rows.
    EXPECT_EQ(MemoTexts(*m_Man->frxReport->Prepared(), QStringLiteral("Head")), QStringList{"产妇名单"});
    EXPECT_EQ(MemoTexts(*m_Man->frxReport->Prepared(), QStringLiteral("Patient")), (QStringList{"张三", "李四"}));
    ASSERT_TRUE(Save());
    EXPECT_EQ(LastBox(), QStringLiteral("Save OK"));

    // Opened again from the server, its preview shows the edited memo.
    m_Man->actReportNewExecute();
    // A new report is put in between, so the statement and template of the saved one have to be
    // fetched again.
    ASSERT_TRUE(PumpUntil([&] { return m_Man->StatementPage(1) != nullptr; }, 15000));
    // 6 is the id that follows the five seeded reports. The wait ends when the window's report
    // holds a template.
    ASSERT_TRUE(Open(6, [&] { return m_Man->frxReport->HasTemplate(); }));
    // Opening brings the statement but not its rows, so it must run before the preview can print
    // the patients.
    ASSERT_TRUE(Query({1}));
    m_Man->actReportPreviewExecute();
    EXPECT_EQ(MemoTexts(*m_Man->frxReport->Prepared(), QStringLiteral("Head")), QStringList{"产妇名单"});
    EXPECT_EQ(MemoTexts(*m_Man->frxReport->Prepared(), QStringLiteral("Patient")), (QStringList{"张三", "李四"}));
}

}  // namespace
