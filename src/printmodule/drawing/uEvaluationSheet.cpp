/*
 * Turns a sheet number into a ruled table of criteria and puts it on the page. Constant tables
 * hold the texts with their row and their x in cm for two paper sizes; NstSheet and CstSheet join
 * them with the rules into a TEvaluationSheet. DrawEvaluationSheet then has TSheetPlace turn rows
 * and cm into device units, draws the table, and sets the signature and address lines below its
 * bottom rule. Heights are kept in rows until then, so the row height alone fits a table to the
 * paper vertically.
 */
#include "uEvaluationSheet.h"

#include <QColor>
#include <algorithm>
#include <iterator>

#include "uPageCanvas.h"
#include "uPageText.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"

namespace {

// A criterion on text line `line`, as A4-size and smaller paper place and
// break it (null: the A4 text).
struct TCriterion {
    // Row of the table counted from 0; OnLine uses it as the y of the text.
    int line;
    // Centimetres from the sheet's left edge, on the same scale as the column positions in
    // NstSheet.
    double xA4, xB5;
    const char* textA4;
    const char* textB5 = nullptr;
};

const TCriterion kNstTexts[] = {
    {0, 1.5, 1.5, "参数"},
    {3, 1.5, 1.5, "基线"},
    {6, 1.5, 1.5, "变异"},
    {8, 1.5, 1.5, "减速"},
    {10, 0.2, 0.2, "加速（足月胎儿）"},
    {12, 0.2, 0.2, "加速(小于孕32周"},
    {13, 0.2, 0.2, "的胎儿)"},
    {15, 1.5, 1.5, "处理"},
    {0, 6.1, 5.63, "正常NST"},
    {1, 5, 4.53, "（先前的\"有反应型\"）"},
    {3, 4, 3.83, "(  )110-160次/分"},
    {5, 4, 3.73, "(  )6-25次/分（中等变异）", "(  )6-25次/分(中等变异)"},
    {6, 3.9, 3.73, "(  )≤5次/分(无变异及最小变异)", "(  )≤5次/分(无变异及最"},
    {7, 4.77, 4.6, "小于40分钟", "小变异)小于40分钟"},
    {8, 4, 3.83, "(  )无减速或偶发变异减速持续短", "(  )无减速或偶发变异减速"},
    {9, 4.77, 4.6, "于30秒", "持续短于30秒"},
    {10, 4, 3.83, "(  )40分钟内≥2次"},
    {11, 4.77, 4.13, "加速>15次/分，持续15秒", "加速>15次/分,持续15秒"},
    {12, 4, 3.83, "(  )40分钟内≥2次"},
    {13, 4.77, 4.13, "加速>10次/分，持续10秒", "加速>10次/分,持续10秒"},
    {15, 4, 3.83, "(  )观察或者进一步评估"},
    {0, 11.95, 10.38, "不典型NST"},
    {1, 11.45, 9.98, "（先前的\"可疑型\"）"},
    {2, 10.35, 9.08, "(  )100-110次/分"},
    {3, 10.35, 9.08, "(  )>160次/分 <30分"},
    {4, 10.35, 9.08, "(  )基线上升"},
    {5, 10.35, 9.08, "(  )40-80分钟内≤5次/分（无变", "(  )40-80分钟内≤5次/分"},
    {6, 11.12, 9.85, "异及最小变异）", "（无变异及最小变异）"},
    {8, 10.35, 9.08, "(  )变异减速持续30-60秒"},
    {10, 10.35, 9.08, "(  )40-80分钟内两次以下加速超", "(  )40-80分钟内两次以下加速"},
    {11, 11.12, 9.85, "过15次/分，持续15秒", "超过15次/分，持续15秒"},
    {12, 10.35, 9.08, "(  )40-80分钟内两次以下加速超", "(  )40-80分钟内两次以下加速"},
    {13, 11.12, 9.85, "过10次/分，持续10秒", "超过10次/分，持续10秒"},
    {15, 10.35, 9.08, "(  )需要进一步评估"},
    {0, 18.3, 16.71, "异常NST"},
    {1, 16.7, 15.91, "（先前的\"无反应型\"）"},
    {2, 16.7, 15.11, "(  )胎心过缓<100次/分"},
    {3, 16.7, 15.11, "(  )胎心过速>160次/分 超过30分钟"},
    {4, 16.7, 15.11, "(  )基线不确定"},
    {5, 16.7, 15.11, "(  )≤5次/分 ≥80分钟"},
    {6, 16.7, 15.11, "(  )≥25次/分 ＞10分钟"},
    {7, 16.7, 15.11, "(  )正弦型"},
    {8, 16.7, 15.11, "(  )变异减速持续时间超过60秒"},
    {9, 16.7, 15.11, "(  )晚期减速"},
    {10, 16.7, 15.11, "(  )大于80分钟两次以下加速超过15次/分，", "(  )大于80分钟两次以下加速超过15"},
    {11, 17.47, 15.88, "持续15秒", "次/分，持续15秒"},
    {12, 16.7, 15.11, "(  )大于80分钟两次以下加速超过10次/分，", "(  )大于80分钟两次以下加速超过"},
    {13, 17.47, 15.88, "持续10秒", "10次/分，持续10秒"},
    {14, 16.7, 15.11, "全面评估胎儿状况"},
    {15, 16.7, 15.11, "BPP评分"},
    {16, 16.7, 15.11, "(  )及时终止妊娠"},
};

// The CST/OCT sheet's feature, class I and class II texts: the line on
// A4-size and on smaller paper, then x.
struct TCstText {
    int lineA4, lineB5;
    double xA4, xB5;
    const char* text;
};

const TCstText kCstTexts[] = {
    {0, 0, 1.4, 1.4, "基线"},
    {3, 3, 1, 1, "基线变异"},
    {5, 5, 1.4, 1.4, "加速"},
    {8, 8, 0.2, 0.2, "减速"},
    {6, 6, 1.45, 1.4, "早期减速"},
    {8, 8, 1.45, 1.4, "变异减速"},
    {10, 10, 1.45, 1.4, "晚期减速"},
    {11, 12, 1, 1, "正弦曲线"},
    {12, 13, 0.2, 0.2, "胎监评估结果"},
    {0, 0, 3.69, 3.55, "（ ）正常"},
    {1, 1, 4.49, 4.35, "(110~160次/分) "},
    {3, 3, 3.69, 3.55, "（ ）中度(6~25次/分)"},
    {5, 5, 3.69, 3.55, "（ ）有或无（ ）"},
    {6, 6, 3.69, 3.55, "（ ）有或无（ ）"},
    {8, 8, 3.69, 3.55, "（ ）无"},
    {10, 10, 3.69, 3.55, "（ ）无"},
    {11, 12, 3.69, 3.55, "（ ）无"},
    {12, 13, 4.74, 4.6, "正常(Ⅰ级)"},
    {0, 0, 8.14, 7.88, "（ ）胎心过速(＞160次/分) "},
    {1, 1, 8.14, 7.88, "（ ）胎心过缓(＜110次/分)不伴基线变异缺失"},
    {2, 2, 8.04, 7.78, "（ ）变异缺失(0次/分)不伴反复出现的晚期减速"},
    {3, 3, 8.14, 7.88, "（ ）微小变异(＜5次/分) "},
    {4, 4, 8.14, 7.88, "（ ）显著变异(＞25次/分)"},
    {5, 5, 8.14, 7.88, "（ ）刺激胎儿后仍缺失"},
    {6, 6, 8.14, 7.88, "（ ）无"},
    {7, 7, 8.14, 7.88, "（ ）反复出现，伴微小变异或中度变异"},
    {8, 8, 8.14, 7.88, "（ ）延长减速(＞2min但＜10min) "},
    {9, 9, 8.14, 7.88, "（ ）非特异性的变异减速"},
    {10, 10, 8.14, 7.88, "（ ）反复出现，伴基线中度变异"},
    {11, 12, 8.14, 7.88, "（ ）无"},
    {12, 13, 11.24, 10.98, "可疑(Ⅱ级)"},
};

// The class III column, which each paper breaks its own way.
struct TLineText {
    int line;
    double x;
    const char* text;
};

const TLineText kCstClassThreeA4[] = {
    {0, 17.95, "（ ）胎心过缓(＜110次/分)，伴基线变异缺失"},
    {2, 17.95, "（ ）变异缺失(0次/分)，伴胎心过缓或反复出"},
    {3, 19.25, "现的变异减速或晚期减速"},
    {5, 18.05, "（ ）无"},
    {6, 18.05, "（ ）无"},
    {8, 18.05, "（ ）反复出现，伴基线变异缺失"},
    {10, 18.05, "（ ）反复出现，伴基线变异缺失"},
    {11, 18.05, "（ ）有"},
    {12, 21.15, "异常(Ⅲ级)"},
};

const TLineText kCstClassThreeB5[] = {
    {0, 16.9, "（ ）胎心过缓(＜110次/分),"},
    {1, 17.7, "伴基线变异缺失"},
    {2, 17, "（ ）变异缺失(0次/分)，伴"},
    {3, 17.7, "胎心过缓或反复出现的"},
    {4, 17.7, "变异减速或晚期减速"},
    {5, 17, "（ ）无"},
    {6, 17, "（ ）无"},
    {7, 17, "（ ）反复出现，伴基线变异"},
    {8, 17.7, "缺失"},
    {10, 17, "（ ）反复出现，伴基线变异"},
    {11, 17.7, "缺失"},
    {12, 17, "（ ）有"},
    {13, 18.3, "异常(Ⅲ级)"},
};

// Text line L stands 0.1 cm below rule L.
TSheetText OnLine(int line, double x, const char* text) {
    TSheetText t;
    t.x = x, t.y = line, t.belowCm = 0.1, t.text = text;
    return t;
}

// The position is a row number, the ends are cm.
void Horizontal(TRuledSheet& s, int rule, double from, double to) { s.rules.push_back({false, double(rule), from, to}); }
// Here the units swap: the position is in cm and the ends are row numbers.
void Vertical(TRuledSheet& s, double x, int from, int to) { s.rules.push_back({true, x, double(from), double(to)}); }

TEvaluationSheet NstSheet(bool a4, int form) {
    TEvaluationSheet e;
    // The x of the five vertical rules: the last is the sheet's width, and the signature starts at
    // the fourth.
    static const double kColumnsA4[5] = {0, 3.8, 10.15, 16.5, 24.76};
    static const double kColumnsB5[5] = {0, 3.63, 8.88, 14.91, 21.9};
    const double* col = a4 ? kColumnsA4 : kColumnsB5;
    e.rows = 17;
    e.rowCm = a4 ? 0.8 : 0.6;
    e.widthCm = col[4];
    e.signatureXCm = col[3];
    e.signature = form == 2 ? "签名：          日期：" : "签名：         日期：";
    TRuledSheet& s = e.table;
    for (int k = 0; k < 5; ++k) Vertical(s, col[k], 0, 17);
    for (int rule : {0, 2, 5, 8, 10, 12, 14, 17}) Horizontal(s, rule, col[0], col[4]);
    // Shorter rules divide a row group just in the columns that list several criteria there.
    for (int rule : {3, 4}) Horizontal(s, rule, col[2], col[4]);
    Horizontal(s, 6, col[1], col[2]);
    for (int rule : {6, 7, 9, 15, 16}) Horizontal(s, rule, col[3], col[4]);
    // A missing textB5 means the A4 wording fits both papers; the x still follows the paper.
    for (const TCriterion& t : kNstTexts)
        s.texts.push_back(OnLine(t.line, a4 ? t.xA4 : t.xB5, a4 || !t.textB5 ? t.textA4 : t.textB5));
    return e;
}

TEvaluationSheet CstSheet(bool a4, int form) {
    TEvaluationSheet e;
    static const double kColumnsA4[5] = {0, 3.49, 7.94, 17.85, 27.0};
    static const double kColumnsB5[5] = {0, 3.35, 7.68, 16.8, 22.4};
    double col[5];
    // Copied because the right edge may change below, while the static tables are shared by later
    // calls.
    std::copy(std::begin(a4 ? kColumnsA4 : kColumnsB5), std::end(a4 ? kColumnsA4 : kColumnsB5), col);
    // Must come before widthCm and the rules are set, as both take the right edge from col[4].
    if (!a4 && form == 2) col[4] = 22.5;
    const double split = a4 ? 1.25 : 1.2;
    e.rows = a4 ? 13 : 14;
    e.rowCm = a4 ? 0.8 : 0.6;
    e.widthCm = col[4];
    e.signatureXCm = col[3];
    e.signature = "签名：         日期：";
    TRuledSheet& s = e.table;
    for (int k = 0; k < 5; ++k) Vertical(s, col[k], 0, e.rows);
    // Splits the first column beside the three deceleration kinds, from rule 6 down to the sine
    // row.
    Vertical(s, split, 6, a4 ? 11 : 12);
    for (int rule : {0, 2, 5, 6}) Horizontal(s, rule, col[0], col[4]);
    for (int rule : {1, 3, 4, 8, 9}) Horizontal(s, rule, col[2], col[3]);
    // Starting at the split leaves the cell to its left undivided, so its one heading covers the
    // whole group.
    for (int rule : {7, 10}) Horizontal(s, rule, split, col[4]);
    // Closes the last two rows whatever the row count: rules 11, 12 and 13 on A4, 12, 13 and 14 on
    // smaller paper.
    for (int rule = e.rows - 2; rule <= e.rows; ++rule) Horizontal(s, rule, col[0], col[4]);
    for (const TCstText& t : kCstTexts) s.texts.push_back(OnLine(a4 ? t.lineA4 : t.lineB5, a4 ? t.xA4 : t.xB5, t.text));
    if (a4) {
        for (const TLineText& t : kCstClassThreeA4) s.texts.push_back(OnLine(t.line, t.x, t.text));
    } else {
        for (const TLineText& t : kCstClassThreeB5) s.texts.push_back(OnLine(t.line, t.x, t.text));
    }
    return e;
}

}  // namespace

// Any other sheet number gives the default object, whose 0 rows tell DrawEvaluationSheet to draw
// nothing.
TEvaluationSheet EvaluationSheet(int sheet, bool a4, int form) {
    if (sheet == 1) return NstSheet(a4, form);
    if (sheet == 2) return CstSheet(a4, form);
    return TEvaluationSheet{};
}

TEvaluationSheetLayout DrawEvaluationSheet(TPageCanvas& c, int sheet, int form, int originX, int fhrTopY,
                                           double dotsPerCmX, double dotsPerCmY) {
    TEvaluationSheetLayout layout;
    // The paper comes from the print settings, not from the canvas, so originX has to suit the
    // same paper.
    const TEvaluationSheet e = EvaluationSheet(sheet, PrintSettings().paperIsA4, form);
    // Leaves before the canvas is touched; the layout keeps its -1 values.
    if (e.rows == 0) return layout;
    c.SetFontSize(11);
    TSheetPlace place;
    place.originX = originX;
    place.top = Trunc(fhrTopY - 0.5 * dotsPerCmY);
    // One unit of y is one row, so place.Y takes rule numbers.
    place.unitCm = e.rowCm;
    place.dotsPerCmX = dotsPerCmX, place.dotsPerCmY = dotsPerCmY;
    DrawRuledSheet(c, e.table, place);

    layout.top = static_cast<int>(place.top);
    // The bottom rule lies rows * rowCm below the top: 17 * 0.8 = 13.6 cm for the NST sheet on A4,
    // 14 * 0.6 = 8.4 cm for the CST/OCT sheet on smaller paper.
    layout.bottom = place.Y(e.rows);
    // Both lines hang from the bottom rule, so they move with the number and height of the rows.
    layout.signatureY = Trunc(layout.bottom + 0.2 * dotsPerCmY);
    layout.addressY = Trunc(layout.bottom + 0.9 * dotsPerCmY);
    c.TextOut(place.X(e.signatureXCm), layout.signatureY, QString::fromUtf8(e.signature));
    const TPrintPatientInfo& p = PrintJob().Header();
    // With the brush no longer clear, TextOut paints a white box behind the address line.
    c.SetBrushClear(false);
    c.SetBrushColor(Qt::white);
    c.SetFontSize(8);
    c.SetFontColor(Qt::black);
    c.TextOut(place.X(0), layout.addressY,
              QStringLiteral("地址：") + GbkText(KV_FIELD_BYTES(p, address)) + QStringLiteral("    电话：") +
                  GbkText(KV_FIELD_BYTES(p, telephone)));
    return layout;
}
