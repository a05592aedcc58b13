#include "uChartWidgets.h"

#include <QPaintEvent>
#include <QPainter>

TChartSurface::TChartSurface(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TChartSurface::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect dirty = event->rect();
    painter.drawImage(dirty.topLeft(), Canvas(), dirty);
}

// A hidden widget learns of its new size only when shown: the image follows
// the size at every use instead.
QImage& TChartSurface::Canvas() {
    if (m_Canvas.size() != size()) {
        m_Canvas = QImage(size(), QImage::Format_RGB32);
        m_Canvas.fill(m_Background);
    }
    return m_Canvas;
}
