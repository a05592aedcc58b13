// The report engine of the user-defined reports on fixture templates: bands
// laid out page by page with their numbers, what it leaves out, the preview
// and the four exports read back.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "uClientTestSupport.h"
#include "uReportEngine.h"
#include "uReportExports.h"
#include "uReportFixtures.h"
#include "uReportPreview.h"

namespace {

using namespace reportfixture;

// The texts of one memo name on every page, page by page.
std::vector<QStringList> TextsByPage(const TPreparedReport& report, const QString& memo) {
    // A page without the memo still gets an empty list, so the index of an entry is the index of
    // its page.
    std::vector<QStringList> pages;
    for (const TPreparedPage& page : report.Pages) {
        QStringList texts;
        for (const TFr3View& view : page.Views)
            if (view.Name == memo) texts << view.Text;
        pages.push_back(texts);
    }
    return pages;
}

int CountOf(const QString& text, const QString& what) {
    return static_cast<int>(text.count(what));
}

// The fixture owns the rows and hands the engine a plain pointer. The rows are declared first, so
// they are destroyed after the engine.
class ReportEngineTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves only this helper and not the test that called it. Callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE so that they stop too.
    void Prepare(int rows, const QByteArray& xml = ListTemplate()) {
        m_Rows = Rows(rows);
        m_Engine.SetDataSet(QStringLiteral("frxDBDataSet1"), m_Rows.get());
        ASSERT_TRUE(m_Engine.LoadFromBytes(xml));
        ASSERT_TRUE(m_Engine.PrepareReport());
    }
    std::unique_ptr<TClientDataSet> m_Rows;
    TReportEngine m_Engine;
};

TEST_F(ReportEngineTest, RowsRunAcrossPagesWithHeaderFooterAndPageNumbersOnEveryPage) {
    ASSERT_NO_FATAL_FAILURE(Prepare(250));
    ASSERT_EQ(m_Engine.PageCount(), 5);
    EXPECT_FALSE(m_Engine.CurrentObjectName().isEmpty());
    const TPreparedReport& report = *m_Engine.Prepared();
    const auto numbers = TextsByPage(report, QStringLiteral("RowNo"));
    // 250 rows fill 53 + 3 * 55 = 218 places on the first four pages, which leaves 32 for the
    // fifth.
    const std::vector<int> perPage = {kFirstPageRows, kPageRows, kPageRows, kPageRows,
                                      250 - kFirstPageRows - 3 * kPageRows};
    QStringList all;
    for (int p = 0; p < 5; ++p) {
        EXPECT_EQ(numbers[static_cast<size_t>(p)].size(), perPage[static_cast<size_t>(p)]) << "page " << p + 1;
        all << numbers[static_cast<size_t>(p)];
        // The total is part of the text on page 1 already, so it has to be known before the page
        // numbers get their final form.
        EXPECT_EQ(TextsByPage(report, QStringLiteral("PageNo"))[static_cast<size_t>(p)],
                  QStringList{QStringLiteral("%1/5").arg(p + 1)});
        EXPECT_EQ(TextsByPage(report, QStringLiteral("HeadName"))[static_cast<size_t>(p)].size(), 1);
        EXPECT_EQ(TextsByPage(report, QStringLiteral("Title"))[static_cast<size_t>(p)].size(), p == 0 ? 1 : 0);
    }
    QStringList expected;
    for (int i = 1; i <= 250; ++i) expected << QString::number(i);
    // Comparing the joined numbers with 1 to 250 finds a row lost, doubled or moved at a page
    // break, which the counts alone would not.
    EXPECT_EQ(all, expected);
    EXPECT_EQ(TextsByPage(report, QStringLiteral("RowName"))[4].back(), QStringLiteral("产妇250"));
    // The dataset's cursor is where it was.
    EXPECT_EQ(m_Rows->RecNo(), 1);
}

// The bound memo has no Text attribute, only a dataset and a field name, so its output can come
// from nowhere but the field.
TEST_F(ReportEngineTest, FooterAndSummaryFollowTheRowsAndABandBoundMemoShowsItsField) {
    const QByteArray xml = Template(
        Band(QStringLiteral("TfrxMasterData"), QStringLiteral("MasterData1"), 10, 18,
             QStringLiteral("<TfrxMemoView Name=\"Bound\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"18\" "
                            "DataSetName=\"frxDBDataSet1\" DataField=\"name\"/>"),
             QStringLiteral("frxDBDataSet1")) +
        Band(QStringLiteral("TfrxFooter"), QStringLiteral("Footer1"), 40, 20,
             Memo(QStringLiteral("Total"), 0, 0, 200, QStringLiteral("合计"))) +
        Band(QStringLiteral("TfrxReportSummary"), QStringLiteral("Summary1"), 80, 20,
             Memo(QStringLiteral("End"), 0, 0, 200, QStringLiteral("共[TotalPages#]页"))));
    ASSERT_NO_FATAL_FAILURE(Prepare(3, xml));
    ASSERT_EQ(m_Engine.PageCount(), 1);
    QStringList order;
    // Starts below zero so that a first view at position 0 still passes the strict comparison.
    double lastTop = -1;
    for (const TFr3View& view : m_Engine.Prepared()->Pages[0].Views) {
        order << view.Text;
        // In the template each of these memos has Top 0 within its band. ParentTop carries the
        // position on the page, so only the sum shows that the bands follow one another.
        EXPECT_GT(view.ParentTop + view.Top, lastTop);
        lastTop = view.ParentTop + view.Top;
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("产妇1"), QStringLiteral("产妇2"), QStringLiteral("产妇3"),
                                  QStringLiteral("合计"), QStringLiteral("共1页")}));
}

TEST_F(ReportEngineTest, AChartAndAGradientGiveOneWarningAndTheRestIsDrawn) {
    // The log may hold lines from earlier tests. Its length is remembered here, and only what
    // comes after it is examined.
    const QString before = ClientLogText();
    const QString chart = QStringLiteral(
        "<TfrxChartView Name=\"Chart1\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"100\"><TfrxMemoView "
        "Name=\"Inner\" Text=\"x\"/></TfrxChartView><TfrxGradientView Name=\"Grad1\" Left=\"0\" Top=\"0\" "
        "Width=\"10\" Height=\"10\"/>");
    ASSERT_NO_FATAL_FAILURE(Prepare(60, ListTemplate(chart)));
    const QString added = ClientLogText().mid(before.size());
    // The report has 60 rows on two pages and two kinds of object that are not drawn, yet a single
    // warning names both.
    EXPECT_EQ(CountOf(added, QStringLiteral("holds what is not drawn")), 1) << added.toStdString();
    EXPECT_TRUE(added.contains(QStringLiteral("TfrxChartView")) && added.contains(QStringLiteral("TfrxGradientView")))
        << added.toStdString();
    EXPECT_EQ(m_Engine.PageCount(), 2);
    // The memo nested inside the chart is left out together with it and does not turn up as a view
    // of its own.
    EXPECT_EQ(TextsByPage(*m_Engine.Prepared(), QStringLiteral("Inner"))[0].size(), 0);
    EXPECT_EQ(TextsByPage(*m_Engine.Prepared(), QStringLiteral("RowNo"))[1].back(), QStringLiteral("60"));
}

// Runs through the states without a report: nothing loaded, an empty template, broken XML and a
// cleared engine. In each of them there is no current object, and the page count, where it is
// read, is 0.
TEST_F(ReportEngineTest, AnEmptyOrBrokenTemplatePreparesNothing) {
    EXPECT_FALSE(m_Engine.PrepareReport());
    EXPECT_TRUE(m_Engine.CurrentObjectName().isEmpty());
    EXPECT_FALSE(m_Engine.LoadFromBytes(QByteArray()));
    EXPECT_FALSE(m_Engine.LoadFromBytes("<TfrxReport><unclosed"));
    EXPECT_FALSE(m_Engine.PrepareReport());
    EXPECT_EQ(m_Engine.PageCount(), 0);
    EXPECT_TRUE(m_Engine.CurrentObjectName().isEmpty());
    // A good template loads after the failed ones, so a failure does not block the engine. It also
    // gives Clear something to remove.
    ASSERT_NO_FATAL_FAILURE(Prepare(1));
    m_Engine.Clear();
    EXPECT_TRUE(m_Engine.CurrentObjectName().isEmpty());
    EXPECT_EQ(m_Engine.PageCount(), 0);
}

TEST_F(ReportEngineTest, ThePreviewPagesWithItsKeysAndDrawsTheRows) {
    ASSERT_NO_FATAL_FAILURE(Prepare(150));
    TReportPreview preview;
    preview.resize(900, 700);
    preview.show();
    // 150 rows take 53 + 55 + 42 places, hence three pages. The preview counts them from 0, so the
    // last one is 2.
    preview.ShowReport(m_Engine.Prepared());
    ASSERT_EQ(preview.PageCount(), 3);
    EXPECT_EQ(preview.CurrentPage(), 0);
    QTest::keyClick(&preview, Qt::Key_PageDown);
    EXPECT_EQ(preview.CurrentPage(), 1);
    QTest::keyClick(&preview, Qt::Key_End);
    EXPECT_EQ(preview.CurrentPage(), 2);
    QTest::keyClick(&preview, Qt::Key_Home);
    EXPECT_EQ(preview.CurrentPage(), 0);
    // Ink in the rows' area of the first page; clearing the engine keeps what the preview shows.
    const QImage page = preview.PageImage(0);
    int dark = 0;
    for (int y = page.height() / 4; y < page.height() / 2; ++y)
        for (int x = 40; x < 300; ++x) dark += qGray(page.pixel(x, y)) < 128;
    // Counts pixels darker than mid-grey. The limit of 200 asks for real text there and not for a
    // few stray dots, without depending on the exact shape of the font.
    EXPECT_GT(dark, 200);
    m_Engine.Clear();
    EXPECT_EQ(preview.PageCount(), 3);
}

// The exports and the preview get the same prepared report, so the preview's page images can serve
// as the expected result. If a check in SetUp fails, googletest does not run the test body.
class ReportExportTest : public ReportEngineTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_NO_FATAL_FAILURE(Prepare(150));
        ASSERT_EQ(m_Engine.PageCount(), 3);
        m_Preview.ShowReport(m_Engine.Prepared());
    }
    QString File(const QString& name) const { return m_Dir.filePath(name); }
    QTemporaryDir m_Dir;
    TReportPreview m_Preview;
};

TEST_F(ReportExportTest, ImagePagesAreThePreviewPages) {
    auto bmp = MakeBmpExport();
    ASSERT_TRUE(bmp->Export(*m_Engine.Prepared(), File(QStringLiteral("r.bmp")), nullptr));
    // The given name is only a pattern: the page number goes in before the extension, counted from
    // 1, and Files lists the names in page order.
    ASSERT_EQ(bmp->Files(), (QStringList{File(QStringLiteral("r_1.bmp")), File(QStringLiteral("r_2.bmp")),
                                         File(QStringLiteral("r_3.bmp"))}));
    for (int i = 0; i < 3; ++i) {
        // Both images are brought to the same pixel format first, so that the comparison is about
        // the picture and not about how the file stores it.
        const QImage shown = m_Preview.PageImage(i).convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(QImage(bmp->Files()[i]).convertToFormat(QImage::Format_RGB32), shown) << "page " << i + 1;
    }
    // Overwritten without asking.
    ASSERT_TRUE(bmp->Export(*m_Engine.Prepared(), File(QStringLiteral("r.bmp")), nullptr));

    auto jpeg = MakeJpegExport();
    ASSERT_TRUE(jpeg->Export(*m_Engine.Prepared(), File(QStringLiteral("r.jpg")), nullptr));
    ASSERT_EQ(jpeg->Files().size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QImage shown = m_Preview.PageImage(i).convertToFormat(QImage::Format_RGB32);
        const QImage read = QImage(jpeg->Files()[i]).convertToFormat(QImage::Format_RGB32);
        // Has to stop the test on a mismatch, because the loops below use one size to read pixels
        // from both images.
        ASSERT_EQ(read.size(), shown.size());
        double difference = 0;
        for (int y = 0; y < read.height(); ++y)
            for (int x = 0; x < read.width(); ++x) difference += std::abs(qGray(read.pixel(x, y)) - qGray(shown.pixel(x, y)));
        // JPEG loses detail, so the pages cannot be equal pixel by pixel. The mean difference in
        // grey must stay below 3 on the scale of 0 to 255.
        EXPECT_LT(difference / (read.width() * read.height()), 3.0) << "page " << i + 1;
    }
    // The folder "missing" does not exist, so the file cannot be written, and the export has to
    // report that through its result.
    EXPECT_FALSE(bmp->Export(*m_Engine.Prepared(), File(QStringLiteral("missing/r.bmp")), nullptr));
}

TEST_F(ReportExportTest, TextHasOneLineAPlaceWithoutEmptyLines) {
    auto text = MakeSimpleTextExport();
    const QString file = File(QStringLiteral("r.txt"));
    ASSERT_TRUE(text->Export(*m_Engine.Prepared(), file, nullptr));
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One title, a header and a footer on each of three pages, and 150 rows make 157 lines.
    ASSERT_EQ(lines.size(), 1 + 3 * 2 + 150);
    EXPECT_EQ(lines[0], QStringLiteral("月工作量统计"));
    // The padding fits one character for 8 units of the memo's Left: 200 / 8 = 25, which is two
    // characters and 23 blanks here, or one digit and 24 blanks in the next line. The page number
    // at 300 gives 37.5, rounded to 38.
    EXPECT_EQ(lines[1], QStringLiteral("编号") + QString(23, QLatin1Char(' ')) + QStringLiteral("姓名"));
    EXPECT_EQ(lines[2], QStringLiteral("1") + QString(24, QLatin1Char(' ')) + QStringLiteral("产妇1"));
    EXPECT_EQ(lines[2 + kFirstPageRows], QString(38, QLatin1Char(' ')) + QStringLiteral("1/3"));
    EXPECT_EQ(lines.back(), QString(38, QLatin1Char(' ')) + QStringLiteral("3/3"));
    // The split above has already dropped pieces with no characters at all. This looks for lines
    // made of blanks only.
    for (const QString& line : lines) EXPECT_FALSE(line.trimmed().isEmpty());
}

TEST_F(ReportExportTest, TheWorkbookHoldsOneCellAMemoByRowAndColumn) {
    auto xlsx = MakeXlsxExport();
    const QString file = File(QStringLiteral("r.xlsx"));
    ASSERT_TRUE(xlsx->Export(*m_Engine.Prepared(), file, nullptr));
    QProcess unzip;
    // An xlsx file is a zip archive, and "-p" writes the sheet's XML to standard output, so
    // nothing has to be unpacked on disk.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, QStringLiteral("xl/worksheets/sheet1.xml")});
    ASSERT_TRUE(unzip.waitForFinished(60000));
    const QString sheet = QString::fromUtf8(unzip.readAllStandardOutput());
    ASSERT_FALSE(sheet.isEmpty());
    EXPECT_EQ(CountOf(sheet, QStringLiteral("<row ")), 1 + 3 * 2 + 150);
    // Returns the inner XML of one cell, or an empty string if the sheet has no such cell, so a
    // missing cell fails the checks below.
    auto cell = [&](const QString& ref) {
        const QRegularExpression re(QStringLiteral("<c r=\"%1\"[^>]*>(.*?)</c>").arg(ref));
        const auto m = re.match(sheet);
        return m.hasMatch() ? m.captured(1) : QString();
    };
    EXPECT_TRUE(cell(QStringLiteral("A1")).contains(QStringLiteral("月工作量统计"))) << cell("A1").toStdString();
    EXPECT_TRUE(cell(QStringLiteral("B2")).contains(QStringLiteral("姓名")));
    // Matched exactly and not by a part of it: the row number has to be a plain numeric value in
    // the cell.
    EXPECT_EQ(cell(QStringLiteral("A3")), QStringLiteral("<v>1</v>"));
    EXPECT_TRUE(cell(QStringLiteral("B3")).contains(QStringLiteral("产妇1")));
    // Sheet rows count from 1: title 1, header 2, data 3 to 55, so the first footer is row 56 and
    // the second page's header row 57. The three Left positions 0, 200 and 300 become the columns
    // A, B and C.
    const int footerRow = 3 + kFirstPageRows;
    EXPECT_TRUE(cell(QStringLiteral("C%1").arg(footerRow)).contains(QStringLiteral("1/3")));
    EXPECT_TRUE(cell(QStringLiteral("B%1").arg(footerRow + 1)).contains(QStringLiteral("姓名")));
    EXPECT_TRUE(cell(QStringLiteral("C%1").arg(1 + 3 * 2 + 150)).contains(QStringLiteral("3/3")));
    // A workbook that cannot be written is a failed export.
    EXPECT_FALSE(xlsx->Export(*m_Engine.Prepared(), File(QStringLiteral("missing/r.xlsx")), nullptr));
}

}  // namespace
