/*
 * Draws a partogram into one box: a grid of 24 columns by 10 rows with number labels, then the
 * birth, dilatation and descent points of the document's point dataset. SetBedDocument comes
 * first; without an open dataset only the grid appears. Draw works out margins and cell sizes from
 * the box and the scale and keeps them in members that the grid and the points both read.
 */
#include "uPrintPartogram.h"

#include <QFontMetrics>
#include <QPainter>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uPartogramModel.h"

namespace {

int Trunc(float v) {
    return static_cast<int>(v);
}

QFont PointFont(const QPainter& painter) {
    QFont font = painter.font();
    font.setPointSize(7);
    return font;
}

}  // namespace

void TPrintPartogram::SetBedDocument(TBedDocument* document) {
    m_Document = document;
    m_Points = document ? document->CdsGraphPartogramPoint() : nullptr;
}

void TPrintPartogram::FilterPoints(int type) {
    Partogram::FilterPoints(m_Points, type);
}

// Gives an offset from the grid's corner, not a place on the page. pointY counts rows down from
// the top, so 3 falls on the line labelled 7 on the left.
void TPrintPartogram::ChartToPixel(float pointX, float pointY, int& x, int& y) const {
    x = Trunc(pointX * m_Hw);
    y = Trunc(pointY * m_Rh);
}

void TPrintPartogram::Draw(QPainter& painter, int left, int top, int right, int bottom, int horizontal,
                           int vertical) {
    m_Mx = static_cast<float>(horizontal * 80 / 236);
    m_My = static_cast<float>(vertical * 60 / 236);
    m_Left = static_cast<float>(left);
    m_Top = static_cast<float>(top);
    // Margins take 3 m_Mx of the width and 3 m_My of the height. At 118 pixels per centimetre m_Mx
    // is 40, so a box 960 pixels wide gives columns of (960 - 120) / 24 = 35 pixels.
    m_Hw = (static_cast<float>(right - left) - 3 * m_Mx) / 24;
    m_Rh = (static_cast<float>(bottom - top) - 3 * m_My) / 10;
    m_X0 = m_Left + 1.5f * m_Mx;
    m_Y0 = m_Top + m_My;
    painter.save();
    DrawGrid(painter);
    DrawPoints(painter);
    painter.restore();
}

void TPrintPartogram::DrawGrid(QPainter& painter) {
    painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    painter.setFont(PointFont(painter));
    for (int i = 0; i <= 24; ++i) {
        const float x = i * m_Hw + m_X0;
        // Labels from 10 on start half a margin further left, which makes room for the second
        // digit.
        const float textX = i < 10 ? i * m_Hw + m_Left + 1.5f * m_Mx : i * m_Hw + m_Left + m_Mx;
        Partogram::TextAt(painter, Trunc(textX), Trunc(10 * m_Rh + m_Y0), QString::number(i));
        painter.drawLine(Trunc(x), Trunc(m_Y0), Trunc(x), Trunc(10 * m_Rh + m_Y0));
    }
    for (int i = 0; i <= 10; ++i) {
        const int textY = Trunc(i * m_Rh + m_Top + 0.5f * m_My);
        Partogram::TextAt(painter, Trunc(m_Left + 0.5f * m_Mx), textY, QString::number(10 - i));
        Partogram::TextAt(painter, Trunc(24 * m_Hw + m_Left + 2 * m_Mx), textY, QString::number(5 - i));
        const int y = Trunc(i * m_Rh + m_Y0);
        painter.drawLine(Trunc(m_X0), y, Trunc(24 * m_Hw + m_X0), y);
    }
}

void TPrintPartogram::DrawPoints(QPainter& painter) {
    if (!m_Points || !m_Points->Active()) return;
    painter.setFont(PointFont(painter));
    const int f = QFontMetrics(painter.font(), painter.device()).height();
    auto position = [this](int& x, int& y) {
        int dx = 0, dy = 0;
        ChartToPixel(Partogram::PointX(m_Points), Partogram::PointY(m_Points), dx, dy);
        x = Trunc(static_cast<float>(dx) + m_X0);
        y = Trunc(static_cast<float>(dy) + m_Y0);
    };
    const QPen black(Qt::black, 1);

    FilterPoints(Partogram::ptBirth);
    if (!m_Points->Eof()) {
        int x = 0, y = 0;
        position(x, y);
        painter.setPen(Qt::blue);
        painter.setBrush(Qt::NoBrush);
        painter.setBackgroundMode(Qt::TransparentMode);
        Partogram::TextAt(painter, x - f / 4, y - f / 2, QStringLiteral("Θ"));
    }

    FilterPoints(Partogram::ptDilatation);
    if (!m_Points->Eof()) {
        int x1 = 0, y1 = 0;
        position(x1, y1);
        const float s = (7 * m_Rh) / (4 * m_Hw);
        const float y3 = 7 * m_Rh + m_Y0;
        // The line climbs 7 rows in 4 columns and passes through the first dilatation point; xa is
        // where it meets y3. With columns of 35 and rows of 50 pixels s is 2.5, so a point 50
        // pixels above y3 puts xa 20 pixels to its left. The second line runs parallel, 4 columns
        // on.
        const float xa = static_cast<float>(x1) + (static_cast<float>(y1) - y3) / s;
        painter.setPen(black);
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(Trunc(xa), Trunc(y3), Trunc(xa + 4 * m_Hw), Trunc(m_Y0));
        painter.drawLine(Trunc(xa + 4 * m_Hw), Trunc(y3), Trunc(xa + 8 * m_Hw), Trunc(m_Y0));
        int px = 0, py = 0;
        const int r = f / 3;
        for (; !m_Points->Eof(); m_Points->Next()) {
            int x = 0, y = 0;
            position(x, y);
            painter.setPen(black);
            // (0, 0) stands for no previous point, so the first one gets no line.
            if (px != 0 || py != 0) painter.drawLine(px, py, x, y);
            painter.setBrush(Qt::red);
            painter.drawEllipse(QRect(QPoint(x - r, y - r), QPoint(x + r, y + r)));
            px = x;
            py = y;
        }
    }

    FilterPoints(Partogram::ptDescent);
    int px = 0, py = 0;
    for (; !m_Points->Eof(); m_Points->Next()) {
        int x = 0, y = 0;
        position(x, y);
        painter.setPen(Qt::blue);
        painter.setBrush(Qt::NoBrush);
        painter.setBackgroundMode(Qt::TransparentMode);
        Partogram::TextAt(painter, x - f / 4, y - f / 2, QStringLiteral("X"));
        if (px != 0 || py != 0) {
            painter.setPen(black);
            painter.drawLine(px, py, x, y);
        }
        px = x;
        py = y;
    }
}
