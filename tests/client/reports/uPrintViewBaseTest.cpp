// The print preview, offscreen: the page image's size and scroll range,
// the paper names, paging through a report source and the tool bar.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientTestSupport.h"
#include "uPrintDocument.h"
#include "uPrintViewBase.h"
#include "uTestReportRenderer.h"

namespace {

// The expected sizes are the paper in millimetres at 96 dots an inch with the fraction cut off. A4
// is 210 / 25.4 * 96 = 793.7, so 793, and 297 mm gives 1122.5, so 1122.
TEST(PrintViewBase, SizesThePageFromThePaper) {
    TFrmPrintViewBase view(nullptr);
    view.SetPaperName(QStringLiteral("A4"));
    EXPECT_EQ(view.PageImage().size(), QSize(793, 1122));
    // The scroll range is the page plus a margin of 20 on both sides: 793 + 40 and 1122 + 40.
    EXPECT_EQ(view.ScrollRange(), QSize(833, 1162));
    EXPECT_EQ(view.ImageReport->geometry().top(), 20);
    // The page is A4 already when the loop starts, so this covers falling back to A4 as well as
    // keeping the last size.
    for (const char* name : {"a4", "Letter", ""}) {
        view.SetPaperName(QString::fromLatin1(name));
        EXPECT_EQ(view.PageImage().size(), QSize(793, 1122)) << name;
    }
    view.SetPaperName(QStringLiteral("A5"));
    EXPECT_EQ(view.PageImage().size(), QSize(559, 793));
    // The owner's canvas paints on the page image.
    QPainter* canvas = view.GetReportCanvas();
    ASSERT_NE(canvas, nullptr);
    canvas->fillRect(QRect(0, 0, 10, 10), Qt::blue);
    EXPECT_EQ(view.PageImage().pixelColor(5, 5), QColor(Qt::blue));
}

TEST(PrintViewBase, PagesThroughAReportSource) {
    struct TCase {
        bool Figo;
        // Where the trace starts on each page, in steps of 750, with page n at index n - 1. On
        // page 4 that is 5 * 750 = 3750 without Figo and 2 * 750 = 1500 with it.
        std::vector<int> Strips;  // pages 1 to 4
    };
    for (const TCase& c : {TCase{false, {0, 1, 3, 5}}, TCase{true, {0, 0, 1, 2}}}) {
        TBedDocument doc{nullptr, nullptr, nullptr};
        TTestReportRenderer renderer;
        TFrmPrintViewBase view(nullptr);
        view.SetReportSource(&doc, &renderer, false, 3, c.Figo, 10, 0, 3000, 0);
        EXPECT_EQ(view.PageCount(), 4);
        view.SetPageNavigationVisible(true);
        view.show();
        EXPECT_EQ(view.CurPage(), 1);
        view.btnPrevClick();
        // The empty call list shows that neither showing the form nor stepping back from page 1
        // has reached the renderer.
        EXPECT_TRUE(renderer.Calls.empty()) << "nothing before page 1";
        for (int page = 2; page <= 4; ++page) {
            view.btnNextClick();
            EXPECT_EQ(view.CurPage(), page);
            EXPECT_EQ(renderer.Variables[QStringLiteral("[Index]")], QString::number(page));
            EXPECT_EQ(renderer.Variables[QStringLiteral("[Total]")], QStringLiteral("4"));
            EXPECT_EQ(renderer.TraceStart, c.Strips[static_cast<size_t>(page - 1)] * 750) << page;
            EXPECT_EQ(view.LabelCur->text(), QString::number(page));
            EXPECT_EQ(view.LabelTol->text(), QStringLiteral("4"));
        }
        // The language is read from the running configuration, so the expected template follows
        // whichever one is set.
        const QString line = !c.Figo ? QStringLiteral("AnalyseLine.fr3")
                             : TClientConfig::GetInstance()->FIGOLanguage != 0 ? QStringLiteral("FIGOLine.fr3")
                                                                              : QStringLiteral("FIGOLine_portu.fr3");
        EXPECT_TRUE(renderer.TemplatePath.endsWith(QStringLiteral("fr3/") + line)) << renderer.TemplatePath.toStdString();
        // The count is taken on page 4, so one more call would mean that the page after the last
        // had been drawn.
        const size_t calls = renderer.Calls.size();
        view.btnNextClick();
        EXPECT_EQ(renderer.Calls.size(), calls) << "nothing after the last page";
        view.btnPrevClick();
        EXPECT_EQ(view.CurPage(), 3);
        // Stepping back renders again with the values of page 3: 3 * 750 = 2250 without Figo, 750
        // with it.
        EXPECT_EQ(renderer.TraceStart, c.Strips[2] * 750);
    }
    EXPECT_EQ(TFrmPrintViewBase::PageTemplate(1, false, true, 0, 1), QStringLiteral("CSTOCTAnalyse_Two.fr3"));
    EXPECT_EQ(TFrmPrintViewBase::PageTemplate(1, true, false, 1, 0), QStringLiteral("FIGO_eng.fr3"));
    EXPECT_EQ(TFrmPrintViewBase::PageTemplate(3, true, true, 1, 0), QStringLiteral("FIGOLine_Two.fr3"));
}

TEST(PrintViewBase, ToolBarFollowsTheNavigationAndPrintRunsTheOwnersRoutine) {
    TFrmPrintViewBase view(nullptr);
    int printed = 0;
    view.OnPrint = [&printed] { ++printed; };
    view.SetPageNavigationVisible(false);
    view.show();
    // A child widget counts as visible only while its window is shown. Without this wait the
    // checks for hidden buttons would pass on a form that had not opened yet.
    ASSERT_TRUE(PumpUntil([&] { return view.isVisible(); }, 10000));
    for (const char* name : {"btnPrev", "btnNext", "LabelCur", "Label1", "LabelTol", "sbnFit", "sbnAll", "sbnWidth"})
        EXPECT_FALSE(view.findChild<QWidget*>(QString::fromLatin1(name))->isVisible()) << name;
    EXPECT_TRUE(view.sbnPrint->isVisible());
    EXPECT_TRUE(view.sbnClose->isVisible());
    // Without a report source the page buttons do nothing.
    view.btnNextClick();
    EXPECT_EQ(view.CurPage(), 1);
    view.sbnPrint->click();
    EXPECT_EQ(printed, 1);
    view.sbnClose->click();
    EXPECT_FALSE(view.isVisible());
}

}  // namespace
