// The expert analysis report "电脑胎儿监护高级分析报告单": one A4 page that the
// form draws itself, in centimetres from the page corner, on the printer, on
// the preview's canvas or on an image. The chart is drawn first on the
// 549 x 284 bitmap ImageReportCTG and stretched onto the page. Everything
// the page shows of the analysis comes from the last accepted run.
#include <QDateTime>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "uAssessmentPrinting.h"
#include "uBedDocument.h"
#include "uChartRules.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientReports.h"
#include "uCommonFun.h"
#include "uDateTime.h"
#include "uFontTable.h"
#include "uFrmAdvancedAnalyse.h"
#include "uLog.h"
#include "uRecordDates.h"

namespace {

// Inches in a centimetre, 1 / 2.54, so that a resolution in dots an inch becomes pixels a
// centimetre.
constexpr double kExpertCmPerInch = 0.3937007874015748;
const QString kExpertFace = QStringLiteral("宋体");
const QColor kExpertNavy(0, 0, 128);
const QColor kExpertMaroon(128, 0, 0);
const QColor kExpertSilver(192, 192, 192);
const QColor kExpertGreen(0, 128, 0);

// The result is cut, not rounded: 96 dpi gives 37.795 and so 37, 600 dpi gives 236.22 and so 236.
// A page therefore comes out slightly smaller than its nominal centimetres, but in proportion,
// because the page's positions are taken from the same whole number.
int ExpertPixelsPerCm(int dpi) {
    return static_cast<int>(dpi * kExpertCmPerInch);
}

// Takes the logical resolution across. Without a screen it falls back on 96, so the scale made
// from it does not become zero.
int ExpertScreenDpi() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<int>(screen->logicalDotsPerInchX()) : 96;
}

// Gives null when there is no data set, or it is closed or holds no row. The two helpers below
// rely on this, so a page without a record still draws its labels and leaves the values blank.
TField* ExpertCurrentField(TClientDataSet* ds, const char* name) {
    if (!ds || !ds->Active() || ds->IsEmpty()) return nullptr;
    return ds->FindField(QString::fromLatin1(name));
}

QString ExpertFieldText(TClientDataSet* ds, const char* name) {
    TField* f = ExpertCurrentField(ds, name);
    return f && !f->IsNull() ? f->AsString() : QString();
}

// A missing data set, a missing field and a null value all count as null. The header asks this
// before it works out an age or a gestation from a date.
bool ExpertFieldIsNull(TClientDataSet* ds, const char* name) {
    TField* f = ExpertCurrentField(ds, name);
    return !f || f->IsNull();
}

void ExpertSetFont(QPainter& canvas, double points, bool bold = false) {
    QFont font = ReportFont(kExpertFace, points);
    font.setBold(bold);
    canvas.setFont(font);
}

// Measures with the font set on the canvas and for the canvas's own device, so the font must be
// chosen first. Printer and preview give different widths for the same text.
int ExpertTextWidth(const QPainter& canvas, const QString& text) {
    return QFontMetrics(canvas.font(), canvas.device()).horizontalAdvance(text);
}

void ExpertLine(QPainter& canvas, int x1, int y1, int x2, int y2) {
    canvas.drawLine(x1, y1, x2, y2);
}

// Whole years between the two days, just short of a birthday counting as it;
// empty outside 1 to 99.
QString ExpertAgeText(double birthday, double happenTime) {
    const int years = PatientAgeYears(birthday, happenTime);
    return PatientAgeShown(years) ? QString::number(years) : QString();
}

// Weeks, or weeks "+" days, of the pregnancy; empty before the first week.
QString ExpertGestationText(double lastMenses, double happenTime) {
    // The difference is in days and loses its fraction, so 100.75 days counts as 100.
    return GestationWeeksText(static_cast<int>(happenTime - lastMenses));
}

// The five blanks indent a value from the left rule of its table cell.
QString ExpertValueText(int value) {
    return QStringLiteral("     ") + QString::number(value);
}

}  // namespace

// Must run before DrawReportPage, since the sections of the page multiply their centimetres by
// these two numbers. They stay as set until the next call, so printing and previewing each set
// their own.
void TFrmAdvancedAnalyse::SetReportScale(int pixelsPerCmX, int pixelsPerCmY) {
    m_PixelsPerCmX = pixelsPerCmX;
    m_PixelsPerCmY = pixelsPerCmY;
}

int TFrmAdvancedAnalyse::Cm(double cm, bool across) const {
    return static_cast<int>(cm * (across ? m_PixelsPerCmX : m_PixelsPerCmY));
}

// ---------------------------------------------------------------- page

void TFrmAdvancedAnalyse::DrawReportPage(QPainter& canvas) {
    // Paired with the restore at the end, so the pens and fonts set by the sections do not stay on
    // the caller's canvas.
    canvas.save();
    // With clipping the white covers the bounds of the clip, otherwise the painter's window. The
    // width of this area is also what DrawPageComment later takes as the page width.
    const QRect area = canvas.hasClipping() ? canvas.clipBoundingRect().toAlignedRect() : canvas.window();
    canvas.fillRect(area, Qt::white);
    // The left margin is 3 cm and the top margin half a centimetre. The top one is worked out in
    // whole numbers: 37 pixels a centimetre gives 185 / 10, cut to 18.
    const int X0 = 3 * m_PixelsPerCmX;
    const int Y0 = (5 * m_PixelsPerCmY) / 10;
    // Across, distances count from the left margin. Down, they count from a row passed in, because
    // each section is placed relative to the one above it and moving one section moves those that
    // follow.
    auto x = [&](double cm) { return static_cast<int>(X0 + cm * m_PixelsPerCmX); };
    auto y = [&](int from, double cm) { return static_cast<int>(from + cm * m_PixelsPerCmY); };
    const int pageWidth = 21 * m_PixelsPerCmX;

    canvas.setPen(ChartSolidPen(Qt::black));
    ExpertSetFont(canvas, 16, true);
    QString hospital = m_ClientConfig ? m_ClientConfig->HospitalName : QString();
    // Caps the heading at 48 UTF-16 units before it is measured for centring.
    if (hospital.size() > 48) hospital = hospital.left(48);
    ChartTextOut(canvas, (pageWidth - ExpertTextWidth(canvas, hospital)) / 2, y(Y0, 0.6), hospital);
    QString title = GetText(QStringLiteral("PrintTitle"), QStringLiteral("电脑胎儿监护高级分析报告单"));
    // An accepted run names its own channel, so the title keeps matching the printed values when
    // another channel has been picked since. Without a run the current choice is used.
    const int channel = m_Run.Valid ? m_Run.FhrNo : m_FhrNo;
    // The suffix appears when the record has more than one heart-rate channel. The range test also
    // guards the index below, as channel 3 reads the third and last entry.
    if (m_BedDocument && m_BedDocument->FhrCount() > 1 && channel >= 1 && channel <= 3) {
        const QString n = QString::number(channel);
        const char* const embryos[] = {"(第一胎)", "(第二胎)", "(第三胎)"};
        title += GetText(QStringLiteral("Embryo") + n, QString::fromUtf8(embryos[channel - 1]));
    }
    // Both headings are centred on the full 21 cm counted from the canvas edge, not on the space
    // between the margins.
    ChartTextOut(canvas, (pageWidth - ExpertTextWidth(canvas, title)) / 2, y(Y0, 1.3), title);

    const int x0 = X0;
    const int y1 = y(Y0, 2.5);
    DrawPageHeader(canvas, x0, y1);
    DrawPageComment(canvas, x0, y1, area.width());
    ExpertLine(canvas, x0, y(y1, 3.4), x(15), y(y1, 3.4));

    // The bitmap has to be drawn afresh before it is stretched below, otherwise the page would
    // carry the chart of an earlier run beside the values of this one.
    DrawReportChart();
    const int yc = y(y1, 4);
    // The chart fills 13 cm by 7.5 cm. The 2 cm to its left are kept for the legends, which are
    // written straight onto the page at the page's resolution.
    StretchDrawBitmap(canvas, x(2), yc, x(15), y(yc, 7.5), ImageReportCTG);
    DrawChartLegends(canvas, x0, yc);
    const int yt = y(yc, 8.4);
    DrawResultTable(canvas, x0, yt);
    // The verdict starts 3.7 cm below the first text row of the table, at yt + 3.65 cm, which
    // clears the table's bottom rule at yt + 3.5 cm.
    DrawVerdict(canvas, x0, y(y(yt, -0.05), 3.7));
    canvas.restore();
}

// Writes three rows of three entries, the columns starting at 0, 4 and 11.2 cm and the rows 0.7 cm
// apart. The 12 point font set here is still in force in DrawPageComment, which measures and
// writes with it, so that call has to come after this one.
void TFrmAdvancedAnalyse::DrawPageHeader(QPainter& canvas, int x0, int y1) {
    ExpertSetFont(canvas, 12);
    TClientDataSet* patient = m_BedDocument ? m_BedDocument->CdsPatient() : nullptr;
    TClientDataSet* document = m_BedDocument ? m_BedDocument->CdsDocument() : nullptr;
    auto x = [&](double cm) { return static_cast<int>(x0 + cm * m_PixelsPerCmX); };
    auto y = [&](double cm) { return static_cast<int>(y1 + cm * m_PixelsPerCmY); };
    auto text = [this](const char* key, const char* standard) {
        return GetText(QString::fromLatin1(key), QString::fromUtf8(standard));
    };
    // Zero stands for no start time. Date, age and gestation then stay empty, while their labels
    // are still printed.
    const double happenTime = RecordDateOf(document, "happen_time");

    QString date;
    if (happenTime != 0) {
        // The analysed window's start: the accepted run's, not where the bar stands now.
        const int minutes = m_Run.Valid ? m_Run.StartPos / 75 : 0;
        // There are 75 samples in a minute, so StartPos 1500 means 20 minutes. For a record begun
        // at 23:50 the window then starts at 00:10 and the next day's date is shown.
        date = DateTimeToQDateTime(happenTime + minutes / 1440.0).toString(QStringLiteral("yyyy-MM-dd"));
    }
    // Age and gestation are reckoned at the start of the record, without the window's minutes that
    // were added to the date.
    QString age;
    if (!ExpertFieldIsNull(patient, "birthday") && happenTime != 0)
        age = ExpertAgeText(RecordDateOf(patient, "birthday"), happenTime);
    QString gestation;
    if (!ExpertFieldIsNull(patient, "last_menses") && happenTime != 0)
        gestation = ExpertGestationText(RecordDateOf(patient, "last_menses"), happenTime);

    ChartTextOut(canvas, x0, y1, text("DocumentID:", "  档案号：") + ExpertFieldText(document, "doc_id"));
    ChartTextOut(canvas, x(4), y1, text("Name:", "姓名:") + ExpertFieldText(patient, "name"));
    ChartTextOut(canvas, x(11.2), y1, text("HappenDate:", "监护日期:") + date);
    ChartTextOut(canvas, x0, y(0.7), text("  Age  :", "年    龄:") + age);
    ChartTextOut(canvas, x(4), y(0.7), text("OutPID:", "门 诊 号:") + ExpertFieldText(patient, "outpatient_id"));
    ChartTextOut(canvas, x(11.2), y(0.7), text("GesWeek:", "孕    周:") + gestation);
    ChartTextOut(canvas, x0, y(1.4), text("G/P", "G    /   P:") + ExpertFieldText(document, "gp"));
    ChartTextOut(canvas, x(4), y(1.4), text("  BedNO  :", "床    号:") + ExpertFieldText(document, "hospital_bed_no"));
    ChartTextOut(canvas, x(11.2), y(1.4), text("InPID:", "住院编号:") + ExpertFieldText(patient, "inpatient_id"));
}

// Lays the comment on at most two lines: the one below the label if it fits there, otherwise
// starting beside the label and going on below. It works in the font left by DrawPageHeader.
void TFrmAdvancedAnalyse::DrawPageComment(QPainter& canvas, int x0, int y1, int pageWidth) {
    TClientDataSet* document = m_BedDocument ? m_BedDocument->CdsDocument() : nullptr;
    const int labelY = static_cast<int>(y1 + 2.1 * m_PixelsPerCmY);
    const int lineY = static_cast<int>(y1 + 2.7 * m_PixelsPerCmY);
    ChartTextOut(canvas, x0, labelY, GetText(QStringLiteral("Comment:"), QStringLiteral("备      注:")));
    // The blanks leave the label its room when the comment starts on its line.
    const QString line = QString(14, QLatin1Char(' ')) + ExpertFieldText(document, "comment");
    // Leaves a right margin as wide as the left one: 21 cm less twice 3 cm makes 15 cm.
    const int limit = pageWidth - 2 * x0;
    const QFontMetrics metrics(canvas.font(), canvas.device());
    if (metrics.horizontalAdvance(line) < limit) {
        ChartTextOut(canvas, x0, lineY, line);
        return;
    }
    // Looks for the shortest beginning of the text that no longer fits. The loop does not try the
    // whole text, so when just the complete line reaches the limit, split stays at -1 and the line
    // is written undivided below.
    int split = -1;
    for (int i = 0; i < line.size(); ++i)
        if (metrics.horizontalAdvance(line.left(i)) >= limit) {
            split = i;
            break;
        }
    if (split < 0) {
        ChartTextOut(canvas, x0, lineY, line);
        return;
    }
    // One character fewer is the longest part that still fits: if 40 characters reach the limit,
    // 39 go on the label's line. The lower bound of zero serves a page no wider than its two
    // margins, where the text then goes wholly to the lower line.
    const int first = std::max(split - 1, 0);
    if (first > 0) ChartTextOut(canvas, x0, labelY, line.left(first));
    ChartTextOut(canvas, x0, lineY, line.mid(first));
}

void TFrmAdvancedAnalyse::DrawChartLegends(QPainter& canvas, int x0, int yc) {
    ExpertSetFont(canvas, 8);
    auto y = [&](double cm) { return static_cast<int>(yc + cm * m_PixelsPerCmY); };
    ChartTextOut(canvas, x0 - 23, yc, GetText(QStringLiteral("HighVariation"), QStringLiteral("高变异")));
    ChartTextOut(canvas, x0 - 23, y(0.5), GetText(QStringLiteral("LowVariation"), QStringLiteral("低变异")));
    ChartTextOut(canvas, x0 - 23, y(1), GetText(QStringLiteral("DataLoss"), QStringLiteral("数据丢失")));
    ChartTextOut(canvas, x0, y(2.4), QStringLiteral(" FHR"));
    ChartTextOut(canvas, x0, y(2.8), QStringLiteral("(bpm)"));
    ChartTextOut(canvas, x0, y(4.6), QStringLiteral("Moves"));
    ChartTextOut(canvas, x0, y(5.9), QStringLiteral("Toco(%)"));
    // These heights follow the chart's own scale after stretching. A step of 40 bpm is about 29.5
    // of the bitmap's 284 rows, near 0.78 cm of the 7.5 cm, and the labels are 0.77 cm apart. A
    // change to the chart's margins, height or stretched size needs new numbers here.
    const int scaleX = static_cast<int>(x0 + 1.4 * m_PixelsPerCmX);
    const std::pair<const char*, double> scale[] = {{"210", 1.2}, {"170", 1.97}, {"130", 2.74}, {" 90", 3.51},
                                                    {" 50", 4.28}, {"100", 4.9},  {" 0", 6.9}};
    for (const auto& [label, cm] : scale) ChartTextOut(canvas, scaleX, y(cm), QString::fromLatin1(label));
}

// Draws two tables side by side, 0 to 7.4 cm and 7.6 to 15 cm, with a heading row and five result
// rows of 0.6 cm each. The frame and labels are drawn without an accepted run as well.
void TFrmAdvancedAnalyse::DrawResultTable(QPainter& canvas, int x0, int yt) {
    ExpertSetFont(canvas, 12);
    canvas.setPen(ChartSolidPen(Qt::black));
    auto x = [&](double cm) { return static_cast<int>(x0 + cm * m_PixelsPerCmX); };
    auto y = [&](int from, double cm) { return static_cast<int>(from + cm * m_PixelsPerCmY); };
    auto text = [this](const char* key, const char* standard) {
        return GetText(QString::fromLatin1(key), QString::fromUtf8(standard));
    };
    ChartTextOut(canvas, x0, y(yt, -0.7), text("AnalysisResult", "分析结果:"));
    const int top = y(yt, -0.1);
    const int bottom = y(yt, 3.5);
    ExpertLine(canvas, x0, top, x(15), top);
    ExpertLine(canvas, x0, bottom, x(15), bottom);
    for (int k = 1; k <= 5; ++k) {
        // Gives rules at 0.5, 1.1, 1.7, 2.3 and 2.9 cm. The next step would be 3.5 cm, where the
        // bottom rule already stands, so adding a row means moving that rule too.
        const int row = y(yt, 0.6 * k - 0.1);
        ExpertLine(canvas, x0, row, x(7.4), row);
        ExpertLine(canvas, x(7.6), row, x(15), row);
    }
    for (double c : {0.0, 4.4, 7.4, 7.6, 12.0, 15.0}) ExpertLine(canvas, x(c), top, x(c), bottom);

    // Text begins 0.05 cm below the rule above it, and the result rows keep this distance because
    // they step by the same 0.6 cm.
    const int ty = y(yt, -0.05);
    const QString project = text("Project", "     项    目");
    ChartTextOut(canvas, x(0.2), ty, project);
    ChartTextOut(canvas, x(7.8), ty, project);
    const ansisRESULTNew& r = m_Run.Result;
    // The left value is held as text because short variation is a fraction, written with three
    // significant digits: 7.256 becomes 7.26 and 12.34 becomes 12.3. The right values are whole
    // numbers and get their text when drawn.
    struct TRow {
        const char* LeftKey;
        const char* LeftText;
        QString LeftValue;
        const char* RightKey;
        const char* RightText;
        int RightValue;
    };
    const TRow rows[] = {
        {"FHR(bpm)", "胎心率基线(bpm)", ExpertValueText(r.fhrBaseline), "ContractionsCount", "宫缩次数", r.contractionCount},
        {"ACCCount", "加速次数", ExpertValueText(r.acceleration.count), "ContractionsIntensity", "宫缩强度",
         r.contractionAmplitude},
        {"DECCount", "减速次数", ExpertValueText(r.decelCount), "ContractionsLastTime", "宫缩持续时间(sec)",
         r.contractionDuration},
        {"HighVariation(min)", "高变异时间(min)", ExpertValueText(r.highVariationMinutes), "FetalCount", "胎动次数",
         r.movementCount},
        {"ShortVariation(ms)", "短变异(ms)", QStringLiteral("     ") + QString::number(static_cast<double>(r.stv), 'g', 3),
         "DataLoss(%)", "数据丢失(％)", r.signalLossPercent},
    };
    for (int i = 0; i < 5; ++i) {
        // Row 0 lands 0.6 cm below the heading row, hence i + 1.
        const int ry = y(ty, 0.6 * (i + 1));
        const TRow& row = rows[i];
        ChartTextOut(canvas, x(0.2), ry, text(row.LeftKey, row.LeftText));
        ChartTextOut(canvas, x(7.8), ry, text(row.RightKey, row.RightText));
        // Without an accepted run there is nothing to show.
        if (!m_Run.Valid) continue;
        ChartTextOut(canvas, x(4.6), ry, row.LeftValue);
        ChartTextOut(canvas, x(12.2), ry, ExpertValueText(row.RightValue));
    }
}

void TFrmAdvancedAnalyse::DrawVerdict(QPainter& canvas, int x0, int ys) {
    auto x = [&](double cm) { return static_cast<int>(x0 + cm * m_PixelsPerCmX); };
    auto y = [&](double cm) { return static_cast<int>(ys + cm * m_PixelsPerCmY); };
    ExpertSetFont(canvas, 12);
    canvas.setPen(ChartSolidPen(Qt::black));
    ChartTextOut(canvas, x0, ys,
                 GetText(QStringLiteral("ComputerSpecialistAnalysisResult"), QStringLiteral("电脑专家分析结果:")));
    ChartTextOut(canvas, x(6), y(1.3),
                 GetText(QStringLiteral("SignatureAndDate"), QStringLiteral("签名:                   日期:")));
    // Without an accepted run the sentence is left out, but the heading, the signature line and
    // the notes are still printed.
    if (m_Run.Valid) {
        // Exactly 1 counts as met and gives the blue sentence. Any other value gives the red one.
        const bool met = m_Run.Result.criteriaMet == 1;
        canvas.setPen(ChartSolidPen(met ? QColor(Qt::blue) : QColor(Qt::red)));
        ChartTextOut(canvas, x(4.5), y(0.55),
                     met ? GetText(QStringLiteral("Conformity"), QStringLiteral("该胎儿的参数指标符合专家标准。"))
                         : GetText(QStringLiteral("Inconformity"), QStringLiteral("该胎儿的参数指标不符合专家标准。")));
    }
    // Takes the verdict's colour off again, so that the closing rule is black whichever sentence
    // was written.
    canvas.setPen(ChartSolidPen(Qt::black));
    ExpertLine(canvas, x0, y(3.4), x(15), y(3.4));
    canvas.setPen(ChartSolidPen(Qt::red));
    ChartTextOut(canvas, x(1) - 40, y(2.2),
                 GetText(QStringLiteral("Note!"), QStringLiteral("注意：电脑分析数据和结果仅供参考，报告必须有签名才有效。")));
    ChartTextOut(canvas, x(1) - 40, y(2.8),
                 GetText(QStringLiteral("PS"), QStringLiteral("      检查结果仅仅反映胎儿当时的情况。")));
}

// ---------------------------------------------------------------- chart bitmap

namespace {

// Margins of the bitmap in pixels. The 50 rows at the top hold the two variation strips and the
// signal loss figure, the 20 at the bottom hold the ticks and minute labels.
constexpr int kExpertChartL = 5, kExpertChartT = 50, kExpertChartR = 7, kExpertChartB = 20;

// Turns samples and scale units into pixels for one span. With 1500 samples on 549 x 284 there are
// 4 blocks, dx is 537 / 4 = 134.25, dy is 214 / 290 = 0.738 and s is 1500 / 536 = 2.8. The 290
// units are 160 for the heart rate, 100 for toco and a gap of 30 between them. The span must hold
// at least one full block of 375 samples, as blocks is a divisor.
struct TReportChartScale {
    double dx;  // pixels a 5-minute block
    double dy;  // pixels a scale unit
    double s;   // samples a pixel column
    int blocks;
    TReportChartScale(int span, int W, int H, int L, int T, int R, int B)
        : dx(static_cast<double>(W - L - R) / (span / 375)),
          dy(static_cast<double>(H - T - B) / 290),
          s(static_cast<double>(span) / (W - L - R - 1)),
          blocks(span / 375) {}
};

}  // namespace

// Later layers cover earlier ones, so the grid comes first and the traces last. Without an
// accepted run the marks and traces return at once and an empty chart remains.
void TFrmAdvancedAnalyse::DrawReportChart() {
    ImageReportCTG.fill(Qt::white);
    QPainter canvas(&ImageReportCTG);
    const int W = ImageReportCTG.width();
    const int H = ImageReportCTG.height();
    DrawReportGrid(canvas, kExpertChartL, kExpertChartT, kExpertChartR, kExpertChartB, W, H);
    DrawVariationStrips(canvas, kExpertChartL, kExpertChartT, kExpertChartR, kExpertChartB, W);
    DrawVariationMarks(canvas, kExpertChartL, kExpertChartT, kExpertChartR, kExpertChartB, W);
    DrawReportTraces(canvas, kExpertChartL, kExpertChartT, kExpertChartR, kExpertChartB, W, H);
}

void TFrmAdvancedAnalyse::DrawReportGrid(QPainter& canvas, int L, int T, int R, int B, int W, int H) {
    // The window length is read whether or not a run was accepted, so it must be set before the
    // first drawing.
    const int S = m_Run.ReportWindow;
    const TReportChartScale c(S, W, H, L, T, R, B);
    // The heart-rate field spans 210 down to 50, which is 160 units from the top margin. The toco
    // field is 100 units up from the bottom margin, and the gap between them takes the movement
    // marks.
    const int fhrBottom = static_cast<int>(T + 160 * c.dy);
    const int tocoTop = static_cast<int>(H - B - 100 * c.dy);
    const int startMinute = m_Run.StartPos / 75;
    ExpertSetFont(canvas, 7);
    for (int r = 0; r <= c.blocks; ++r) {
        const int xr = static_cast<int>(L + r * c.dx);
        canvas.setPen(ChartSolidPen(r == 0 ? kExpertGreen : kExpertSilver));
        ExpertLine(canvas, xr, T, xr, fhrBottom);
        ExpertLine(canvas, xr, tocoTop, xr, H - B);
        canvas.setPen(ChartSolidPen(kExpertGreen));
        ExpertLine(canvas, xr, fhrBottom, xr, fhrBottom + 5);
        ExpertLine(canvas, xr, H - B, xr, H - B + 5);
        canvas.setPen(ChartSolidPen(Qt::black));
        // Labels are minutes from the start of the record, not of the window: with StartPos 1500
        // they read +20', +25' and so on.
        const QString label = QStringLiteral("+") + QString::number(startMinute + 5 * r) + QStringLiteral("' ");
        // The first two labels sit almost at their line, the later ones are moved 14 pixels left,
        // which pulls the last one in from the right edge.
        ChartTextOut(canvas, r <= 1 ? xr - 3 : xr - 14, H - B + 6, label);
    }
    const int right = static_cast<int>(L + 1 + S * c.dx / 375);
    // A line every 40 bpm, from 210 at r = 0 to 50 at r = 16. The last is the axis and so is
    // green.
    for (int r = 0; r <= 16; r += 4) {
        const int y = static_cast<int>(T + 10 * r * c.dy);
        canvas.setPen(ChartSolidPen(r == 16 ? kExpertGreen : kExpertSilver));
        ExpertLine(canvas, L + 1, y, right, y);
        canvas.setPen(ChartSolidPen(kExpertGreen));
        ExpertLine(canvas, L - 4, y, L + 1, y);
    }
    // A line every 20 units, counted upwards from zero at the bottom margin.
    for (int r = 0; r <= 10; r += 2) {
        const int y = static_cast<int>(H - B - 10 * r * c.dy);
        canvas.setPen(ChartSolidPen(kExpertGreen));
        ExpertLine(canvas, 1, y, L, y);
        canvas.setPen(ChartSolidPen(r == 0 ? kExpertGreen : kExpertSilver));
        ExpertLine(canvas, L + 1, y, right, y);
    }
}

// Draws the two base lines on which DrawVariationMarks stands its bars, with a tick at each
// 5-minute block. The height passed to the scale affects just dy, which is not used here.
void TFrmAdvancedAnalyse::DrawVariationStrips(QPainter& canvas, int L, int T, int R, int B, int W) {
    const int S = m_Run.ReportWindow;
    const TReportChartScale c(S, W, kReportChartHeight, L, T, R, B);
    const double d = T / 3.0;
    const int right = static_cast<int>(L + 1 + S * c.dx / 375);
    canvas.setPen(ChartSolidPen(kExpertGreen));
    // With T = 50, d is 16.67, so the first line is at 8 and the second at 24. The next would be
    // 41, past the limit of 25.3, and the loop ends after two.
    for (int y = static_cast<int>(d - 8); y <= 2 * d - 8; y = static_cast<int>(d + y)) {
        ExpertLine(canvas, L + 1, y, right, y);
        for (int i = 0; i <= c.blocks; ++i) {
            const int xi = static_cast<int>(L + i * c.dx);
            ExpertLine(canvas, xi, y, xi, y + 5);
        }
    }
}

// Stands a 5-pixel bar on the upper strip for high variation and on the lower strip for low
// variation, one pixel column at a time. The flags are indexed from the start of the analysed
// window, not of the record.
void TFrmAdvancedAnalyse::DrawVariationMarks(QPainter& canvas, int L, int T, int R, int B, int W) {
    if (!m_Run.Valid) return;
    const TAdvancedAnalyseRun& run = m_Run;
    const TReportChartScale c(run.ReportWindow, W, kReportChartHeight, L, T, R, B);
    const double d = T / 3.0;
    canvas.setPen(ChartSolidPen(kExpertNavy));
    for (int x = 0; x * c.s < run.AnalyseLen; ++x) {
        // Takes the sample nearest to the column. Near the end the rounding can step past the
        // data, as 1499.6 becomes 1500 in a window of 1500, so the index is held to the last
        // sample.
        const auto k = static_cast<size_t>(std::min(static_cast<int>(x * c.s + 0.5), run.AnalyseLen - 1));
        if (run.HighVariationFlags[k] == 1)
            ExpertLine(canvas, L + x, static_cast<int>(d - 8), L + x, static_cast<int>(d - 13));
        if (run.LowVariationFlags[k] == 1)
            ExpertLine(canvas, L + x, static_cast<int>(2 * d - 8), L + x, static_cast<int>(2 * d - 13));
    }
    // The loss series is indexed by length, from 10 minutes in steps of 2: 1500 samples are 20
    // minutes and give entry 5. Shorter windows use entry 0 and longer ones stop at the last
    // entry.
    const int longest = std::clamp((run.AnalyseLen / 75 - 10) / 2, 0, kAnalyseSeriesLength - 1);
    // An opaque background lets the figure blank out whatever lies behind it.
    canvas.setBackgroundMode(Qt::OpaqueMode);
    canvas.setBackground(Qt::white);
    canvas.setPen(ChartSolidPen(Qt::black));
    ExpertSetFont(canvas, 7);
    ChartTextOut(canvas, L, static_cast<int>(2 * d + 2),
                 QStringLiteral(" ") + QString::number(run.SignalLoss[static_cast<size_t>(longest)]) +
                     QStringLiteral("% "));
    // The same painter goes on to DrawReportTraces, whose "×" signs would otherwise be written on
    // white boxes over the chart.
    canvas.setBackgroundMode(Qt::TransparentMode);
}

// Draws the curves from the samples in m_AnalyseDocument. The run supplies just the channel, the
// start and the length, so the document must still be the one that was analysed and reach to
// StartPos + AnalyseLen.
void TFrmAdvancedAnalyse::DrawReportTraces(QPainter& canvas, int L, int T, int R, int B, int W, int H) {
    if (!m_Run.Valid) return;
    const TAdvancedAnalyseRun& run = m_Run;
    const TReportChartScale c(run.ReportWindow, W, H, L, T, R, B);
    const TAnalyseDocument& doc = m_AnalyseDocument.Document();
    // Channels count from 1, the arrays from 0.
    const std::uint8_t* fhr = doc.fhr[run.FhrNo - 1];
    const std::uint8_t* toco = doc.toco;
    const std::uint8_t* marks = doc.marks;
    // Puts 210 on the top margin. At 0.738 pixels a unit, 130 falls on row 50 + 59 = 109.
    auto fhrY = [&](int f) { return static_cast<int>(T + (210 - f) * c.dy); };
    auto tocoY = [&](int u) { return static_cast<int>(H - B - u * c.dy); };
    const int start = run.StartPos;
    // Starting from the first sample itself makes the first column a level stroke instead of a
    // jump from zero.
    int prevF = fhr[start];
    int prevT = toco[start];
    ExpertSetFont(canvas, 7);
    const QPen blue = ChartSolidPen(Qt::blue);
    for (int x = 0; x * c.s < run.AnalyseLen; ++x) {
        const int k = static_cast<int>(x * c.s + 0.5);
        if (k >= run.AnalyseLen) break;
        const int F = fhr[start + k];
        const int U = toco[start + k];
        canvas.setPen(blue);
        // Joins two neighbouring columns when both values are on the scale and less than 30 apart.
        // A step from 140 to 171 leaves a gap, as does a value of 0 on either side.
        if (F >= 50 && F <= 210 && prevF >= 50 && prevF <= 210 && std::abs(prevF - F) < 30)
            ExpertLine(canvas, L + x, fhrY(prevF), L + x + 1, fhrY(F));
        if (U >= 1 && U <= 100 && prevT >= 1 && prevT <= 100) ExpertLine(canvas, L + x, tocoY(prevT), L + x + 1, tocoY(U));

        // Collects the marks of the samples this column stands for, so a mark between two drawn
        // samples is not lost. A column ends where the next begins: at 2.8 samples a column the
        // first takes 0 to 2 and the second 3 to 5, so no mark is drawn twice.
        std::uint8_t bits = 0;
        const int end = std::min(static_cast<int>((x + 1) * c.s + 0.5), run.AnalyseLen);
        for (int j = k; j < end; ++j) bits |= marks[start + j];
        // Each kind once a column, in this order: "×", the movement line, crosses, dashes.
        const int yF = fhrY(F);
        // The "×" and the movement line are placed 113 units above toco zero, in the gap between
        // the two fields, whatever the heart rate is.
        if (bits & 0x04) {
            canvas.setPen(ChartSolidPen(Qt::black));
            ChartTextOut(canvas, L + x, static_cast<int>(H - B - 113 * c.dy), QStringLiteral("×"));
        }
        if (bits & 0x20) {
            canvas.setPen(blue);
            ExpertLine(canvas, L + x, static_cast<int>(H - B - 118 * c.dy), L + x, static_cast<int>(H - B - 113 * c.dy));
        }
        // Crosses are centred 10 units above the heart-rate value of this column and dashes lie 12
        // units below it, so both follow the trace.
        if (bits & 0x02) {
            canvas.setPen(ChartSolidPen(kExpertGreen));
            ExpertLine(canvas, L + x - 4, static_cast<int>(yF - 10 * c.dy), L + x + 4, static_cast<int>(yF - 10 * c.dy));
            ExpertLine(canvas, L + x, static_cast<int>(yF - 14 * c.dy), L + x, static_cast<int>(yF - 6 * c.dy));
        }
        if (bits & 0x08) {
            canvas.setPen(ChartSolidPen(kExpertMaroon));
            ExpertLine(canvas, L + x - 4, static_cast<int>(yF + 12 * c.dy), L + x + 4, static_cast<int>(yF + 12 * c.dy));
        }
        // Kept even when the value is off the scale, so the curve breaks on both sides of it
        // instead of bridging it.
        prevT = U;
        prevF = F;
    }

    // Width of one minute in whole pixels: 75 / 2.8 is 26.8, cut to 26.
    const int m = static_cast<int>(75 / c.s);
    // Takes the low byte of an entry. Entry 0 is read before the loop tests anything, so an
    // accepted run must have at least one minute in both series.
    int prevB = run.MinuteBaselines[0] & 0xFF;
    int prevO = run.MinuteTocoBaselines[0] & 0xFF;
    canvas.setPen(ChartSolidPen(Qt::red));
    // Each step joins the previous minute's baseline to this one's, the first being level. The
    // bound looks at the heart-rate series, so the toco series must be at least as long.
    for (int e = 0; 75 * e < run.AnalyseLen && e < static_cast<int>(run.MinuteBaselines.size()); ++e) {
        const int bF = run.MinuteBaselines[static_cast<size_t>(e)] & 0xFF;
        const int bO = run.MinuteTocoBaselines[static_cast<size_t>(e)] & 0xFF;
        if (bF >= 50 && bF <= 210 && prevB >= 50 && prevB <= 210)
            ExpertLine(canvas, L + e * m, fhrY(prevB), L + e * m + m, fhrY(bF));
        if (bO >= 1 && bO <= 100 && prevO >= 1 && prevO <= 100)
            ExpertLine(canvas, L + e * m, tocoY(prevO), L + e * m + m, tocoY(bO));
        prevB = bF;
        prevO = bO;
    }
}

// ---------------------------------------------------------------- print and preview

void TFrmAdvancedAnalyse::ImagePrintClick() {
    if (!m_BedDocument) return;
    IReportPrinter* found = AssessmentPrinter(*this, *m_BedDocument);
    if (!found) return;
    IReportPrinter& printer = *found;
    // Remembered here and put back after the job, whether it succeeded or failed, because the
    // printer object is not the form's own.
    m_PrinterOrientation = printer.Orientation();
    bool aborted = false;
    try {
        // Orientation, scale and title are settled before the job begins, and the scale in
        // particular before anything is drawn.
        printer.SetOrientation(QPageLayout::Portrait);
        SetReportScale(ExpertPixelsPerCm(printer.ResolutionX()), ExpertPixelsPerCm(printer.ResolutionY()));
        printer.SetTitle(GetText(QStringLiteral("MonitorReport"), QStringLiteral("电脑胎儿监护分析报告单")));
        // Failures to start are thrown so that they take the same way out as a failure while
        // drawing: logged, aborted if a job is running, and orientation restored.
        if (!printer.BeginDoc()) throw std::runtime_error("the print job cannot begin");
        QPainter* painter = printer.Painter();
        if (!painter) throw std::runtime_error("the print job has no canvas");
        painter->setFont(ReportFont(kExpertFace, 10));
        DrawReportPage(*painter);
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmAdvancedAnalyse", "BaseAnalyse Print Error: %s", e.what());
        // A failure before the job began leaves nothing to abort. After an abort the flag keeps
        // the job from being ended as if it were complete.
        if (printer.Printing()) {
            printer.Abort();
            aborted = true;
        }
    }
    if (!aborted && printer.Printing()) printer.EndDoc();
    printer.SetOrientation(m_PrinterOrientation);
    MarkRecordPrinted(*m_BedDocument, "TFrmAdvancedAnalyse");
}

// Creates the preview on first use and keeps it for later calls. Its print command comes back to
// ImagePrintClick, so the page is drawn anew at the printer's resolution instead of copied from
// the screen. False means no preview could be made.
bool TFrmAdvancedAnalyse::MakePreview() {
    if (!m_PrintView) {
        m_PrintView = MakePrintPreview(*this);
        if (m_PrintView) m_PrintView->OnPrint = [this] { ImagePrintClick(); };
    }
    return m_PrintView != nullptr;
}

void TFrmAdvancedAnalyse::ImagePreviewClick() {
    if (!m_BedDocument || !MakePreview()) return;
    m_PrintView->SetPaperName(QStringLiteral("A4"));
    // The preview takes the screen's one resolution across and down.
    SetReportScale(ExpertPixelsPerCm(ExpertScreenDpi()), ExpertPixelsPerCm(ExpertScreenDpi()));
    // Without a canvas, or after a logged drawing failure, the preview window is still shown.
    if (QPainter* canvas = m_PrintView->GetReportCanvas()) {
        try {
            DrawReportPage(*canvas);
        } catch (const std::exception& e) {
            KV_LOG_WARN("TFrmAdvancedAnalyse", "BaseAnalyse Preview Error: %s", e.what());
        }
    }
    m_PrintView->SetBedDocument(m_BedDocument);
    m_PrintView->SetPageNavigationVisible(false);
    m_PrintView->ShowFront();
}
