/*
 * Keeps font, pen, brush and a current point on top of a QPainter. Font and pen setters store
 * their value and rebuild the whole QFont or QPen at once, so no setting is lost when another
 * changes; the brush and font colour are applied when something is drawn.
 */
#include "uPageCanvas.h"

#include <QFontMetrics>

#include "uChartPaint.h"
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
    // Points become pixels at 2.54 / 72 cm a point, rounded to nearest: 8 pt at 40 dots a cm is
    // 11.29, so 11. The floor of 1 matters because Qt rejects a pixel size of 0.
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
    // A dotted pen ignores the width, which is kept and returns with the next solid pen.
    m_Painter.setPen(m_Dotted ? ChartDottedPen(m_PenColor) : ChartSolidPen(m_PenColor, m_PenWidth));
}

void TPageCanvas::TextOut(int x, int y, const QString& text) {
    // Qt draws text in the pen's colour, so the line pen is put aside and restored afterwards.
    const QPen pen = m_Painter.pen();
    if (!m_BrushClear) {
        const QFontMetrics metrics(m_Painter.font(), m_Painter.device());
        m_Painter.fillRect(QRect(x, y, metrics.horizontalAdvance(text), metrics.height()), m_Brush);
    }
    m_Painter.setPen(m_FontColor);
    ChartTextOut(m_Painter, x, y, text);
    m_Painter.setPen(pen);
}

void TPageCanvas::Line(int x1, int y1, int x2, int y2) {
    MoveTo(x1, y1);
    LineTo(x2, y2);
}

void TPageCanvas::LineTo(int x, int y) {
    // An aliased line with a flat cap covers [start, end): the end pixel is
    // left to the next segment, as on the original canvas.
    if (x != m_X || y != m_Y) m_Painter.drawLine(QPoint(m_X, m_Y), QPoint(x, y));
    // The point moves even if nothing was drawn, so a chain of LineTo calls stays joined.
    m_X = x, m_Y = y;
}

void TPageCanvas::FillRect(int left, int top, int right, int bottom) {
    ChartFillBox(m_Painter, left, top, right, bottom, m_Brush);
}
