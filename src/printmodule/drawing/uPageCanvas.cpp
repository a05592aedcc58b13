#include "uPageCanvas.h"

#include <QFontMetrics>

#include "uFontTable.h"

TPageCanvas::TPageCanvas(QPainter& painter, double dotsPerCmX, double dotsPerCmY, bool isPrinter)
    : m_Painter(painter), m_DotsPerCmX(dotsPerCmX), m_DotsPerCmY(dotsPerCmY), m_IsPrinter(isPrinter),
      m_Face(QStringLiteral("宋体")) {
    m_Painter.setRenderHint(QPainter::Antialiasing, false);
    m_Painter.setRenderHint(QPainter::TextAntialiasing, false);
    ApplyFont();
    ApplyPen();
}

void TPageCanvas::SetFontName(const QString& face) {
    m_Face = face;
    ApplyFont();
}

void TPageCanvas::SetFontSize(double points) {
    m_FontPoints = points;
    ApplyFont();
}

void TPageCanvas::SetBold(bool bold) {
    m_Bold = bold;
    ApplyFont();
}

void TPageCanvas::ApplyFont() {
    QFont font(InstalledFontFamily(m_Face));
    const int pixels = Trunc(m_FontPoints * m_DotsPerCmY * 2.54 / 72.0 + 0.5);
    font.setPixelSize(pixels < 1 ? 1 : pixels);
    font.setBold(m_Bold);
    font.setStyleStrategy(QFont::NoAntialias);
    m_Painter.setFont(font);
}

void TPageCanvas::SetPenColor(const QColor& color) {
    m_PenColor = color;
    ApplyPen();
}

void TPageCanvas::SetPenWidth(int width) {
    m_PenWidth = width < 1 ? 1 : width;
    ApplyPen();
}

void TPageCanvas::SetDotted(bool dotted) {
    m_Dotted = dotted;
    ApplyPen();
}

void TPageCanvas::ApplyPen() {
    QPen pen(m_PenColor);
    pen.setWidth(m_Dotted ? 1 : m_PenWidth);
    pen.setCapStyle(Qt::FlatCap);
    if (m_Dotted) pen.setDashPattern({1.0, 1.0});
    m_Painter.setPen(pen);
}

void TPageCanvas::TextOut(int x, int y, const QString& text) {
    const QFontMetrics metrics(m_Painter.font(), m_Painter.device());
    const QPen pen = m_Painter.pen();
    if (!m_BrushClear) {
        m_Painter.fillRect(QRect(x, y, metrics.horizontalAdvance(text), metrics.height()), m_Brush);
    }
    m_Painter.setPen(m_FontColor);
    m_Painter.drawText(x, y + metrics.ascent(), text);
    m_Painter.setPen(pen);
}

void TPageCanvas::Line(int x1, int y1, int x2, int y2) {
    MoveTo(x1, y1);
    LineTo(x2, y2);
}

void TPageCanvas::LineTo(int x, int y) {
    if (x != m_X || y != m_Y) {
        // One unit short of the end point along the longer axis.
        const int dx = x - m_X, dy = y - m_Y;
        const int steps = std::max(std::abs(dx), std::abs(dy));
        const double k = steps > 1 ? double(steps - 1) / steps : 0.0;
        if (steps <= 1) {
            m_Painter.drawPoint(m_X, m_Y);
        } else {
            m_Painter.drawLine(QPointF(m_X, m_Y), QPointF(m_X + dx * k, m_Y + dy * k));
        }
    }
    m_X = x, m_Y = y;
}

void TPageCanvas::FillRect(int left, int top, int right, int bottom) {
    if (right <= left || bottom <= top) return;
    m_Painter.fillRect(QRect(left, top, right - left, bottom - top), m_Brush);
}
