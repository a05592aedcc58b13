/*
 * Paints an image of the widget's size unscaled and passes mouse events on as signals; the owner
 * draws into Picture() and calls update() to show it.
 */
#include "uImageView.h"

#include <QMouseEvent>
#include <QPainter>

TImageView::TImageView(QWidget* parent) : QWidget(parent) {
    // Without tracking, moves would arrive only while a button is held.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImageView::MatchPictureToControl() {
    if (m_Picture.size() != size()) {
        m_Picture = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        m_Picture.fill(Qt::white);
    }
}

void TImageView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), palette().window());
    p.drawImage(event->rect().topLeft(), m_Picture, event->rect());
}

void TImageView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    emit MouseUp(event->button(), pos.x(), pos.y());
}

void TImageView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    emit MouseMove(pos.x(), pos.y());
}
