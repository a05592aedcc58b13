// The partogram window's chart: geometry, grid, points and lines, and the
// pointer read-out.
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTime>
#include <algorithm>
#include <cmath>

#include "uClientDataSet.h"
#include "uPartogram.h"

namespace {

// These minimums keep both grid steps at one pixel or more: (124 - 100) / 24 = 1 and (60 - 50) /
// 10 = 1. RedrawChart and Image1MouseMove divide by them.
constexpr int kMinWidth = 124;
constexpr int kMinHeight = 60;

QFont ChartFont(const QPainter& painter) {
    QFont font = painter.font();
    font.setPointSize(8);
    return font;
}

// Two significant digits, shown with one decimal.
QString ReadOutText(double value) {
    double rounded = value;
    // Zero skips the rounding because log10(0) has no finite value. For 7.46 the magnitude is 0.1,
    // giving 7.5.
    if (value != 0) {
        const double magnitude = std::pow(10.0, std::floor(std::log10(std::fabs(value))) - 1);
        rounded = std::round(value / magnitude) * magnitude;
    }
    // A small negative value would otherwise show as "-0.0".
    if (std::fabs(rounded) < 0.05) rounded = 0;
    return QLocale::system().toString(rounded, 'f', 1);
}

}  // namespace

// Measures the picture, not the widget, so pointer positions match what was last drawn. A null
// picture gives negative steps, and InsideGrid then rejects every position.
Partogram::TScreenGeometry TFrmPartogram::Geometry() const {
    const QImage& picture = Image1->Picture();
    return {picture.width(), picture.height()};
}

void TFrmPartogram::FilterPoints(int type) {
    // The filter stays on m_Points; after RedrawChart an active dataset is left showing the
    // descent points.
    Partogram::FilterPoints(m_Points, type);
}

void TFrmPartogram::PixelToChart(int x, int y, float& pointX, float& pointY) const {
    Geometry().PixelToChart(x, y, pointX, pointY);
}

void TFrmPartogram::ChartToPixel(float pointX, float pointY, int& x, int& y) const {
    Geometry().ChartToPixel(pointX, pointY, x, y);
}

void TFrmPartogram::DrawGrid() {
    QImage& image = Image1->Picture();
    const Partogram::TScreenGeometry g = Geometry();
    const int hw = g.HourWidth(), rh = g.RowHeight(), w = g.Width;
    QPainter painter(&image);
    // Wipes the whole picture, so points and lines have to be drawn again after this.
    painter.fillRect(image.rect(), Qt::white);
    painter.setFont(ChartFont(painter));
    painter.setPen(QPen(Qt::black, 1));
    for (int i = 0; i <= 24; ++i) {
        Partogram::TextAt(painter, i * hw + 48, 8, QString::number(i));
        Partogram::TextAt(painter, i * hw + 48, 10 * rh + 25, QString::number(i));
        painter.drawLine(i * hw + 50, 25, i * hw + 50, 10 * rh + 25);
    }
    // One line carries two scales: the left counts 10 down to 0, the right 5 down to -5. The red
    // line is row 5, where the right scale reads 0.
    for (int i = 0; i <= 10; ++i) {
        painter.setPen(QPen(Qt::black, 1));
        Partogram::TextAt(painter, 34, i * rh + 19, QString::number(10 - i));
        Partogram::TextAt(painter, w - 50, i * rh + 19, QString::number(5 - i));
        painter.setPen(QPen(i == 5 ? Qt::red : Qt::black, 1));
        painter.drawLine(50, i * rh + 25, 24 * hw + 50, i * rh + 25);
    }
    painter.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    // The thick border runs along row 7 (3 on the left scale) to hour 9, then down to the bottom
    // line.
    const QPoint boundary[] = {{52, 7 * rh + 25}, {9 * hw + 50, 7 * rh + 25}, {9 * hw + 50, 10 * rh + 25}};
    painter.drawPolyline(boundary, 3);
}

void TFrmPartogram::RedrawChart() {
    const QSize size(std::max(kMinWidth, Panel3->width()), std::max(kMinHeight, Panel3->height()));
    Image1->setGeometry(0, 0, size.width(), size.height());
    Image1->lower();
    // The new picture has to exist before DrawGrid, which takes its geometry from it.
    if (Image1->Picture().size() != size) Image1->Picture() = QImage(size, QImage::Format_RGB32);
    DrawGrid();

    const bool points = m_Points && m_Points->Active();
    bool print = false;
    // Printing needs at least two dilatation points and two descent points, so each type is
    // filtered and counted in turn.
    if (points) {
        FilterPoints(Partogram::ptDilatation);
        if (m_Points->RecordCount() >= 2) {
            FilterPoints(Partogram::ptDescent);
            print = m_Points->RecordCount() >= 2;
        }
    }
    ButtonPrint->setEnabled(print);
    if (points) {
        // DrawGrid's painter has already ended here; Qt allows only one active painter on an
        // image.
        QPainter painter(&Image1->Picture());
        painter.setRenderHint(QPainter::Antialiasing, false);
        const QFont font = ChartFont(painter);
        const Partogram::TScreenGeometry g = Geometry();
        const int hw = g.HourWidth(), rh = g.RowHeight();
        // Reads the current record, so call it only while the dataset is not at its end.
        auto position = [this, &g](int& x, int& y) {
            g.ChartToPixel(Partogram::PointX(m_Points), Partogram::PointY(m_Points), x, y);
        };

        FilterPoints(Partogram::ptBirth);
        // Only the first birth record is drawn, even if there are more.
        if (!m_Points->Eof()) {
            int x = 0, y = 0;
            position(x, y);
            painter.setFont(font);
            painter.setPen(Qt::blue);
            painter.setBackgroundMode(Qt::TransparentMode);
            Partogram::TextAt(painter, x - 2, y - 6, QStringLiteral("Θ"));
        }

        FilterPoints(Partogram::ptDilatation);
        if (!m_Points->Eof()) {
            // Slope of the alert line in pixels: seven rows up in four hours. With rh = 40 and hw
            // = 35 it is 280 / 140 = 2.
            const float s = static_cast<float>(7 * rh) / static_cast<float>(4 * hw);
            int x1 = 0, y1 = 0;
            position(x1, y1);
            const float y3 = static_cast<float>(7 * rh + 25);
            // Follows the slope from the first dilatation point to row 7, so the alert line passes
            // through that point. With the same steps, a point at (120, 265) and y3 = 305 gives xa
            // = 120 - 40 / 2 = 100; the line runs from (100, 305) to (240, 25).
            const float xa = static_cast<float>(x1) + (static_cast<float>(y1) - y3) / s;
            painter.setPen(QPen(Qt::black, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawLine(static_cast<int>(xa), static_cast<int>(y3), static_cast<int>(xa + 4 * hw), 25);
            // The action line is the same line moved four hours to the right.
            painter.drawLine(static_cast<int>(xa + 4 * hw), static_cast<int>(y3), static_cast<int>(xa + 8 * hw), 25);
            int px = 0, py = 0;
            for (; !m_Points->Eof(); m_Points->Next()) {
                int x = 0, y = 0;
                position(x, y);
                painter.setPen(QPen(Qt::black, 1));
                painter.setBrush(Qt::red);
                painter.drawEllipse(QRect(x - 3, y - 3, 6, 6));
                // (0, 0) means there is no previous point yet. Non-negative chart values map to
                // (50, 25) or beyond, so they cannot be mistaken for it.
                if (px != 0 || py != 0) painter.drawLine(px, py, x, y);
                px = x;
                py = y;
            }
        }

        FilterPoints(Partogram::ptDescent);
        int px = 0, py = 0;
        for (; !m_Points->Eof(); m_Points->Next()) {
            int x = 0, y = 0;
            position(x, y);
            painter.setFont(font);
            painter.setPen(Qt::blue);
            painter.setBackground(Qt::white);
            // The opaque white background keeps grid lines from showing through the letter.
            painter.setBackgroundMode(Qt::OpaqueMode);
            Partogram::TextAt(painter, x - 2, y - 6, QStringLiteral("X"));
            painter.setPen(QPen(Qt::black, 1));
            if (px != 0 || py != 0) painter.drawLine(px, py, x, y);
            px = x;
            py = y;
        }
    }
    Image1->update();
}

void TFrmPartogram::Image1MouseMove(QPoint pos) {
    const Partogram::TScreenGeometry g = Geometry();
    if (!g.InsideGrid(pos.x(), pos.y())) {
        Panel4->hide();
        // Without a menu set, a right click outside the grid cannot offer to add a point.
        Image1->SetPopupMenu(nullptr);
        Image1->unsetCursor();
        return;
    }
    Image1->setCursor(Qt::CrossCursor);
    Image1->SetPopupMenu(PopupMenu1);
    // Rows below the top line, with fractions. With 40-pixel rows, y = 265 gives 6, shown as 4.0
    // on the left scale and -1.0 on the right.
    const double rows = static_cast<double>(pos.y() - 25) / g.RowHeight();
    Label6->setText(ReadOutText(10 - rows));
    Label7->setText(ReadOutText(5 - rows));
    // This is the current clock time, not the hour under the pointer.
    Label8->setText(QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat));
    // The offset keeps the read-out from sitting under the pointer.
    Panel4->move(pos.x() + 15, pos.y() + 5);
    Panel4->show();
    Panel4->raise();
}
