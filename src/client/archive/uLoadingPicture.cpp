/*
 * Shows progress as a ring of dots drawn into an off-screen image, with the bright dot moved on by
 * a timer. The animate switch and the show and hide events all lead to UpdateTimer, which decides
 * whether the timer runs. A timeout calls Step, which advances the frame, redraws the image and
 * asks for a repaint; paintEvent then copies the changed area from that image.
 */
#include "uLoadingPicture.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

TLoadingPicture::TLoadingPicture(QWidget* parent) : QWidget(parent), m_Timer(new QTimer(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    m_Timer->setInterval(StepMs());
    connect(m_Timer, &QTimer::timeout, this, &TLoadingPicture::Step);
}

// At 200 percent a step takes 50 ms; 2000 percent would give 5 ms and is held at 10. The inner max
// keeps the division away from zero.
int TLoadingPicture::StepMs() const {
    return std::max(10, kNormalStepMs * 100 / std::max(1, m_Speed));
}

void TLoadingPicture::SetAnimationSpeed(int percent) {
    m_Speed = std::max(1, percent);
    m_Timer->setInterval(StepMs());
}

void TLoadingPicture::SetAnimate(bool animate) {
    m_Animate = animate;
    UpdateTimer();
}

bool TLoadingPicture::Running() const {
    return m_Timer->isActive();
}

// Starting an active QTimer restarts its interval, so a repeated SetAnimate(true) leaves a running
// timer alone instead of delaying its next step.
void TLoadingPicture::UpdateTimer() {
    const bool run = m_Animate && isVisible();
    if (run && !m_Timer->isActive())
        m_Timer->start();
    else if (!run)
        m_Timer->stop();
}

void TLoadingPicture::Step() {
    m_Frame = (m_Frame + 1) % kDots;
    PaintFrame();
    update();
}

void TLoadingPicture::PaintFrame() {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    // The image is kept in device pixels, 36 x 36 for a 24 x 24 widget at ratio 1.5, while the
    // painter goes on working in widget coordinates.
    if (m_Image.size() != pixels) {
        m_Image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_Image.setDevicePixelRatio(ratio);
    }
    m_Image.fill(Qt::transparent);
    QPainter p(&m_Image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const qreal ring = std::min(width(), height()) / 2.0 - 3.0;
    const qreal dot = std::max(1.5, ring / 3.5);
    for (int i = 0; i < kDots; ++i) {
        // The bright dot, and fading ones behind it.
        const int behind = (m_Frame - i + kDots) % kDots;
        // At frame 2, dot 2 has alpha 255, dot 1 has 215 and dot 0 has 175; the two dots furthest
        // behind stop at 40 and stay visible.
        const int alpha = std::max(40, 255 - behind * 40);
        // The quarter turn taken off puts dot 0 at the top; y grows downwards, so higher numbers
        // follow clockwise.
        const qreal angle = 2.0 * M_PI * i / kDots - M_PI / 2.0;
        p.setBrush(QColor(30, 110, 200, alpha));
        p.drawEllipse(centre + QPointF(std::cos(angle) * ring, std::sin(angle) * ring), dot, dot);
    }
}

void TLoadingPicture::paintEvent(QPaintEvent* event) {
    if (m_Image.isNull()) PaintFrame();
    QPainter p(this);
    const QRect dirty = event->rect();
    const qreal ratio = m_Image.devicePixelRatio();
    // The target is in widget coordinates but the source in image pixels, hence the scaling by the
    // ratio.
    p.drawImage(dirty, m_Image,
                QRectF(dirty.x() * ratio, dirty.y() * ratio, dirty.width() * ratio, dirty.height() * ratio));
}

void TLoadingPicture::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PaintFrame();
}

void TLoadingPicture::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    UpdateTimer();
}

void TLoadingPicture::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    UpdateTimer();
}
