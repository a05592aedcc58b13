#pragma once

// The one canvas every printed page draws on, over a QPainter on the
// preview image, the printer or the PDF page: device units per cm, fonts
// by point size at the canvas's own resolution (so preview, printer and PDF
// agree), text by its top-left corner, pens in whole device units, lines
// without their end pixel, and whether the target is the printer.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QString>

class TPageCanvas {
public:
    TPageCanvas(QPainter& painter, double dotsPerCmX, double dotsPerCmY, bool isPrinter);

    QPainter& Painter() { return m_Painter; }
    double DotsPerCmX() const { return m_DotsPerCmX; }
    double DotsPerCmY() const { return m_DotsPerCmY; }
    bool IsPrinter() const { return m_IsPrinter; }

    // Face names as the forms give them ("宋体"), mapped by the font table.
    void SetFontName(const QString& face);
    void SetFontSize(double points);
    double FontSize() const { return m_FontPoints; }
    void SetBold(bool bold);
    void SetFontColor(const QColor& color) { m_FontColor = color; }

    void SetPenColor(const QColor& color);
    void SetPenWidth(int width);  // whole units, 0 becomes 1
    int PenWidth() const { return m_PenWidth; }
    void SetDotted(bool dotted);
    void SetBrushClear(bool clear) { m_BrushClear = clear; }
    void SetBrushColor(const QColor& color) { m_Brush = color; }

    // Text with its top-left corner at (x, y).
    void TextOut(int x, int y, const QString& text);
    // From (x1, y1) to (x2, y2), the end pixel left out.
    void Line(int x1, int y1, int x2, int y2);
    void MoveTo(int x, int y) { m_X = x, m_Y = y; }
    void LineTo(int x, int y);
    // Fills [left, right) x [top, bottom) with the brush colour.
    void FillRect(int left, int top, int right, int bottom);

private:
    void ApplyFont();
    void ApplyPen();

    QPainter& m_Painter;
    double m_DotsPerCmX, m_DotsPerCmY;
    bool m_IsPrinter;
    QString m_Face;
    double m_FontPoints = 8;
    bool m_Bold = false;
    QColor m_FontColor = Qt::black;
    QColor m_PenColor = Qt::black;
    int m_PenWidth = 1;
    bool m_Dotted = false;
    bool m_BrushClear = false;
    QColor m_Brush = Qt::white;
    int m_X = 0, m_Y = 0;
};

// Real to device unit: truncation toward zero.
inline int Trunc(double value) { return static_cast<int>(value); }
