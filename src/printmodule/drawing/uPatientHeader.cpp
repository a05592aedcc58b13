/*
 * Turns the job's patient data into header cells and draws them, beside two small helpers for
 * wrapped text and event marks. One function builds the text of a numbered item; GetPatientLine
 * walks the items, skips blank ones unless PrintSpace is set, and hands back the next cell. item
 * and row belong to the caller and carry the state of the walk, so cells must be asked for in
 * rising order from 0 with the same two variables.
 */
#include "uPatientHeader.h"

#include <QFont>
#include <QTextLayout>
#include <cstdio>

#include "uCodePage.h"
#include "uFontTable.h"
#include "uPageCanvas.h"
#include "uPageText.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"

namespace {

std::string Gbk(const char* utf8) { return CodePage::Utf8ToAnsi(utf8); }

// The item's text and whether it has a value.
bool FormatItem(int item, std::string& text) {
    const TPrintPatientInfo& p = PrintJob().Header();
    const TPrintJobState& job = PrintJob();
    auto field = [](const std::string& prefix, const std::string& value, const std::string& suffix = "") {
        return prefix + value + suffix;
    };
    std::string value;
    switch (item) {
        case 0:
            text = Gbk("档 案 号：") + KV_FIELD_BYTES(p, docNo) + "(" + std::to_string(p.checkNo) + ")";
            return true;
        case 1: text = Gbk("姓    名：") + KV_FIELD_BYTES(p, name); return true;
        case 2:
            value = KV_FIELD_BYTES(p, age);
            text = TrimBlanks(value).empty() ? Gbk("年    龄：   岁") : field(Gbk("年    龄："), value, Gbk(" 岁"));
            break;
        case 3: value = KV_FIELD_BYTES(p, weeks); text = Gbk("孕    周：") + value; break;
        case 4: value = KV_FIELD_BYTES(p, gp); text = Gbk("G  /  P ：") + value; break;
        case 5: value = KV_FIELD_BYTES(p, outpatientNo); text = Gbk("门 诊 号：") + value; break;
        case 6: value = KV_FIELD_BYTES(p, inpatientNo); text = Gbk("住 院 号：") + value; break;
        case 7: value = KV_FIELD_BYTES(p, bedNo); text = Gbk("床    号：") + value; break;
        case 8: value = job.commentLine1; text = Gbk("备    注：") + value; break;
        // Ten blanks match the ten GBK bytes of the label on the line above, so the second comment
        // line starts under the first one's text.
        default: value = job.commentLine2; text = std::string(10, ' ') + value; break;
    }
    return !TrimBlanks(value).empty();
}

bool GetPatientLine(int cell, int& item, int& row, std::string& text, int columns) {
    // The last cell of row 1 holds the monitoring time and uses up no item: in three columns cells
    // 0 and 1 take items 0 and 1, cell 2 the time, and cell 3 goes on from item 2.
    if (cell == columns - 1) {
        text = Gbk("监护时间：") + KV_FIELD_BYTES(PrintJob().Header(), startDate);
        row = 1;
        return true;
    }
    const bool printSpace = PrintSettings().PrintSpace;
    if (item >= 10) return printSpace;
    while (item < 10) {
        bool has = FormatItem(item, text);
        // A comment line takes a new row below the last one used, whatever column its cell number
        // falls in.
        if ((item == 8 || item == 9) && (has || printSpace)) ++row;
        ++item;
        // In four columns, blank items 2 to 7 would let cell 2 run on into the comment lines
        // before cell 3 has placed the time. The blank text stops it with item at 8, so the time
        // keeps its own column and the comments start below row 1.
        if (columns == 4 && cell < 3 && item >= 8 && !has) {
            text = " ";
            has = true;
        }
        if (has || printSpace) {
            // item is already advanced here, so below 9 means items 0 to 7; cell 5 of four columns
            // gives 5 / 4 + 1 = row 2.
            if (item < 9) row = cell / columns + 1;
            return true;
        }
    }
    return false;
}

}  // namespace

bool GetPatientLine3(int cell, int& item, int& row, std::string& text) {
    return GetPatientLine(cell, item, row, text, 3);
}

bool GetPatientLine4(int cell, int& item, int& row, std::string& text) {
    return GetPatientLine(cell, item, row, text, 4);
}

int DrawPatientHeaderCells(TPageCanvas& c, int originX, int originY, double dotsPerCmX, double dotsPerCmY,
                           const double columnCm[4], int columnItemsBelow) {
    int rows = 0, item = 0;
    std::string text;
    for (int i = 0; i <= 10; ++i) {
        const bool found = GetPatientLine4(i, item, rows, text);
        if (found) {
            const double x = item < columnItemsBelow ? columnCm[i % 4] : 0;
            c.TextOut(Trunc(originX + dotsPerCmX * x), Trunc(originY + dotsPerCmY * (rows * 0.45 + 0.8)), GbkText(text));
        }
        if (!found && i > 3) break;
    }
    return rows;
}

// gbk must not be the same string as line1 or line2, which are cleared before it is read. Text
// beyond the second line is dropped.
void WrapTextTwoLines(const std::string& gbk, int widthPixels, std::string& line1, std::string& line2) {
    line1.clear();
    line2.clear();
    const QString text = GbkText(gbk);
    if (text.isEmpty()) return;
    QFont font(InstalledFontFamily(QStringLiteral("宋体")));
    font.setPixelSize(12);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QString lines[2];
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width must be set before textLength is read, as it decides where the line breaks.
        line.setLineWidth(widthPixels);
        lines[i] = text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    line1 = CodePage::Utf8ToAnsi(lines[0].toStdString());
    line2 = CodePage::Utf8ToAnsi(lines[1].toStdString());
}

void DrawMarkArrow(TPageCanvas& canvas, float x, float y, float size) {
    const int ix = Trunc(x), iy = Trunc(y);
    canvas.Line(ix, iy, Trunc(x - size), Trunc(y + size));
    canvas.Line(ix, iy, Trunc(x + size), Trunc(y + size));
}
