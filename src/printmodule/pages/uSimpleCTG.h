#pragma once

// The simple CTG pages, turned sheets of two strips on a reduced chart of
// fixed FHR range: 精简CTG图 and 精简分析报告单 (TfrmSimpleCTG, 180..90),
// 精简CTG图二 (TfrmSimpleCTG2), 精简CTG图三 (TfrmSimpleCTG3, whose left
// margin is always 3 mm) and 精简CTG图四 (TfrmSimpleCTG4, in its own file),
// all three 210..50. No maternal layers. One composition draws the four;
// what a form does differently is its TSimpleComposition.

#include "uEvaluationSheet.h"
#include "uPageForm.h"
#include "uSimpleHeader.h"

struct TSimpleComposition {
    int form = 1;  // 1..4: the header block and sheet variants
    // The evaluation page: never, the last page when a sheet is chosen and
    // the mode is not 精简分析报告单, or the last page when a sheet is chosen.
    enum TEvalRule { kNoEvalPage, kEvalUnlessAnalysisMode, kEvalWithSheet } evalRule = kNoEvalPage;
    // The subtitle: the evaluation page's or the page's own; page three
    // adds "NST" or "NOST"; page four always " 电 脑 胎 儿 监 护 图".
    enum TSubtitle { kStandardSubtitle, kTestSuffixSubtitle, kPlainSubtitle } subtitle = kStandardSubtitle;
    bool boldTitle = true;
    // Each strip's chart at four header lines (A4, smaller paper), without
    // and with analysis.
    double chartCm[2] = {6.0, 4.5};
    double analysisChartCm[2] = {4.5, 3.0};
    double firstStripLiftCm = 0.3;  // above the header block's top
    double stripGapCm = 1.1;        // first TOCO zero line to second top
};

// The row every simple form starts from.
TPageFormRow SimplePageRow(const QString& caption, int fhrTop, int fhrBottom);

class TSimplePageForm : public TPageForm {
    Q_OBJECT
public:
    // The page last drawn, for the composition's callers.
    struct TLayout {
        bool evalPage = false;
        int titleFontSize = 0;
        QString subtitle, speedLine;
        int headerRows = 0;
        THeaderBlockLayout header;
        int stripOriginX = -1;  // originX while the strips were drawn
        int stripTopY[2] = {-1, -1};
        int stripStartSample[2] = {-1, -1};
        int fhrHeightPx = 0, fhrTopBpm = 0, fhrBottomBpm = 0;
        double fhrScale = 0;
        TEvaluationSheetLayout sheet;
        int footerY = -1, hintX = -1;
    };
    const TLayout& LastLayout() const { return m_Layout; }

protected:
    TSimplePageForm(const TPageFormArgs& args, const TPageFormRow& row, const TSimpleComposition& composition,
                    TJobPrinter* printer, QWidget* owner);
    void DrawPage(TPageCanvas& canvas, bool forPreview) override;

private:
    bool IsEvalPage() const;
    QString Subtitle(bool a4) const;
    void DrawHeaderBlock(TPageCanvas& canvas);
    void DrawFooter(TPageCanvas& canvas);

    TSimpleComposition m_Composition;
    TLayout m_Layout;
};

class TfrmSimpleCTG : public TSimplePageForm {
    Q_OBJECT
public:
    TfrmSimpleCTG(const TPageFormArgs& args, TJobPrinter* printer, QWidget* owner = nullptr);
};

class TfrmSimpleCTG2 : public TSimplePageForm {
    Q_OBJECT
public:
    TfrmSimpleCTG2(const TPageFormArgs& args, TJobPrinter* printer, QWidget* owner = nullptr);
};

class TfrmSimpleCTG3 : public TSimplePageForm {
    Q_OBJECT
public:
    TfrmSimpleCTG3(const TPageFormArgs& args, TJobPrinter* printer, QWidget* owner = nullptr);
};
