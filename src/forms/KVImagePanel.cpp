/*
 * Keeps the panel's finished look in an image and copies from it on each paint, so that drawing
 * work is repeated only when something has changed. Setters, resizing and font or palette changes
 * mark that image stale; the next paint asks Face for it, which rebuilds it in a fixed order:
 * background, caption, borders. A gradient is the exception in that it goes into the pixel rows
 * before a painter opens on the image. A transparent panel gets no benefit from the cache, because
 * its background is rendered from the parent at each request.
 */
#include "KVImagePanel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// floor(start·(1 − d) + end·d) for each of red, green and blue.
QRgb PanelGradientColor(const QColor& start, const QColor& end, double d) {
    // Rounds down, so black to white at d = 0.5 gives 127 and not 128. qRgb then makes the result
    // opaque, whatever alpha the two colours carry.
    auto mix = [d](int a, int b) { return static_cast<int>(std::floor(a * (1.0 - d) + b * d)); };
    return qRgb(mix(start.red(), end.red()), mix(start.green(), end.green()), mix(start.blue(), end.blue()));
}

}  // namespace

TKVImagePanel::TKVImagePanel(QWidget* owner) : QWidget(owner) {
    // Tells Qt not to erase behind the panel before a paint, since the face covers the whole
    // rectangle. SetTransparent keeps this attribute opposite to its flag.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TKVImagePanel::Changed() {
    // update() only queues a paint, so several setters in a row cost one rebuild.
    m_FaceValid = false;
    update();
}

void TKVImagePanel::SetCaption(const QString& caption) {
    m_Caption = caption;
    Changed();
}

void TKVImagePanel::SetColor(const QColor& color) {
    m_Color = color;
    Changed();
}

void TKVImagePanel::SetBorderWidth(int width) {
    m_BorderWidth = width;
    Changed();
}

void TKVImagePanel::SetBorderColor(TSide side, const QColor& color) {
    m_BorderColor[side] = color;
    Changed();
}

void TKVImagePanel::SetBorderDraw(TSide side, bool draw) {
    m_BorderDraw[side] = draw;
    Changed();
}

void TKVImagePanel::SetAllBorders(bool all) {
    m_AllBorders = all;
    Changed();
}

void TKVImagePanel::SetGradientStartColor(const QColor& color) {
    m_GradientStart = color;
    Changed();
}

void TKVImagePanel::SetGradientEndColor(const QColor& color) {
    m_GradientEnd = color;
    Changed();
}

void TKVImagePanel::SetGradientType(int type) {
    m_GradientType = type;
    Changed();
}

void TKVImagePanel::SetPicture(const QImage& picture) {
    // Format_RGB32 has no alpha channel, so see-through parts of a picture will not show the
    // panel's colour behind them.
    if (picture.isNull() || picture.width() <= 0)
        m_Picture = QImage();
    else
        m_Picture = picture.convertToFormat(QImage::Format_RGB32);
    Changed();
}

void TKVImagePanel::SetDrawStyle(TDrawStyle style) {
    m_DrawStyle = style;
    Changed();
}

void TKVImagePanel::SetFillPanelMode(TFillPanelMode mode) {
    m_FillPanelMode = mode;
    Changed();
}

void TKVImagePanel::SetTransparent(bool transparent) {
    if (m_Transparent == transparent) return;
    m_Transparent = transparent;
    setAttribute(Qt::WA_OpaquePaintEvent, !transparent);
    Changed();
}

void TKVImagePanel::resizeEvent(QResizeEvent* event) {
    // No update() is needed here: Qt repaints a resized widget by itself.
    m_FaceValid = false;
    QWidget::resizeEvent(event);
}

void TKVImagePanel::changeEvent(QEvent* event) {
    // The caption is drawn with the widget's font and palette, so both outdate the face. The base
    // handler called next schedules the repaint.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) m_FaceValid = false;
    QWidget::changeEvent(event);
}

const QImage& TKVImagePanel::Face() {
    // A transparent face shows whatever the parent paints now.
    if (m_FaceValid && !m_Transparent && m_Face.size() == size()) return m_Face;
    // A QImage with a zero side is null and cannot be painted on, so a panel of 0 by 20 gets an
    // image of 1 by 20. At an unchanged size the old image is reused, with its old pixels still in
    // it.
    if (m_Face.size() != size()) m_Face = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    // The gradient writes the rows itself, before any painter holds the face.
    if (!m_Transparent && m_FillPanelMode == GradientMode) PaintGradient(m_Face);
    QPainter canvas(&m_Face);
    // The borders come last so that they lie over a caption that reaches the edge.
    PaintFace(canvas);
    PaintCaption(canvas);
    PaintBorders(canvas);
    m_FaceValid = true;
    return m_Face;
}

void TKVImagePanel::paintEvent(QPaintEvent* event) {
    // Set while the parent renders into this panel's face. A nested paint would enter Face again
    // and open a second painter on the same image.
    if (m_PaintingParent) return;
    const QImage& face = Face();
    QPainter painter(this);
    painter.drawImage(event->rect(), face, event->rect());
}

void TKVImagePanel::PaintFace(QPainter& canvas) {
    const QRect client(0, 0, width(), height());
    // Transparency wins over the fill mode: a picture or gradient that is set is ignored.
    if (m_Transparent) {
        PaintParentBackground(canvas);
        return;
    }
    switch (m_FillPanelMode) {
        case GradientMode:
            // Drawn before the painter began; other gradient types paint nothing.
            break;
        case PictureMode:
            if (!m_Picture.isNull()) {
                PaintPicture(canvas);
                break;
            }
            canvas.fillRect(client, m_Color);
            break;
        case NormalMode:
        default:
            canvas.fillRect(client, m_Color);
            break;
    }
}

void TKVImagePanel::PaintParentBackground(QPainter& canvas) {
    QWidget* parent = parentWidget();
    if (!parent) {
        canvas.fillRect(rect(), palette().color(QPalette::Window));
        return;
    }
    canvas.fillRect(rect(), parent->palette().color(parent->backgroundRole()));
    // The parent alone, without its children: this panel is one of them.
    m_PaintingParent = true;
    // geometry() is the panel's place in the parent, and the empty QPoint moves that region to the
    // face's origin. For a panel at (30, 10), the parent's pixel (30, 10) lands on (0, 0).
    parent->render(&canvas, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
    m_PaintingParent = false;
}

void TKVImagePanel::PaintGradient(QImage& face) {
    const int h = height();
    const int w = std::min(width(), face.width());
    // One colour a pixel row, written straight into the face's rows.
    auto row = [&](int y, double d) {
        if (y < 0 || y >= face.height()) return;
        auto* line = reinterpret_cast<QRgb*>(face.scanLine(y));
        std::fill_n(line, w, PanelGradientColor(m_GradientStart, m_GradientEnd, d));
    };
    if (m_GradientType == 0) {
        // The end colour is approached but not reached: with h = 100 the last row has d = 0.99.
        for (int r = 0; r < h; ++r) row(r, static_cast<double>(r) / h);
    } else if (m_GradientType == 1) {
        // With h = 100, rows 0 to 49 run from d = 0 to 0.98. An odd height has a middle row of its
        // own, which gets the pure end colour.
        for (int r = 0; r < h / 2; ++r) row(r, 2.0 * r / h);
        if (h % 2 == 1) row(h / 2, 1.0);
        // Here r counts up from the bottom edge. With h = 100 the lowest row has d = 0.5, this
        // loop ends at 0.86, and the next one goes on from 0.875 to 0.995 beside the middle, a
        // gentler slope.
        for (int r = 0; r < h / 4; ++r) row(h - 1 - r, 3.0 * r / (2.0 * h) + 0.5);
        for (int r = h / 4; r < h / 2; ++r) row(h - 1 - r, r / (2.0 * h) + 0.75);
    }
}

void TKVImagePanel::PaintPicture(QPainter& canvas) {
    const int pw = m_Picture.width();
    const int ph = m_Picture.height();
    switch (m_DrawStyle) {
        case Stretch:
            canvas.drawImage(QRect(0, 0, width(), height()), m_Picture);
            break;
        case Tile:
            // A picture without height gives no step.
            if (pw <= 0 || ph <= 0) break;
            // Runs past the edge so that the last tile covers the remainder: for pw = 32 and a
            // width of 100, x takes 0, 32, 64, 96 and 128, and the face clips what lies outside.
            for (int x = 0; x < pw + width(); x += pw)
                for (int y = 0; y < ph + height(); y += ph) canvas.drawImage(x, y, m_Picture);
            break;
        case Normal:
        default:
            // The face is an image of its own with nothing painted before:
            // what the picture leaves free shows the panel's colour.
            canvas.fillRect(0, 0, width(), height(), m_Color);
            canvas.drawImage(0, 0, m_Picture);
            break;
    }
}

void TKVImagePanel::PaintCaption(QPainter& canvas) {
    if (m_Caption.isEmpty()) return;
    canvas.setFont(font());
    canvas.setPen(palette().color(QPalette::WindowText));
    canvas.setBrush(Qt::NoBrush);
    const QFontMetrics metrics(font());
    // Negative when the caption is wider than the panel, which then cuts it about equally at both
    // ends.
    const int x = (width() - metrics.horizontalAdvance(m_Caption)) / 2;
    const int y = (height() - metrics.height()) / 2;
    // drawText expects the baseline, not the top. In a height of 30 with a font height of 16 and
    // an ascent of 13, the top is 7 and the baseline 20.
    canvas.drawText(x, y + metrics.ascent(), m_Caption);
}

void TKVImagePanel::PaintBorders(QPainter& canvas) {
    const int w = m_BorderWidth;
    if (w < 1) return;
    const int h = w / 2;
    // A line of width w at position p covers p − w div 2 up to w pixels on,
    // as a solid pen of that width does.
    auto drawn = [this](TSide side) { return m_AllBorders || m_BorderDraw[side]; };
    if (drawn(UpSide)) canvas.fillRect(0, 0, width(), w, m_BorderColor[UpSide]);
    if (drawn(DownSide)) {
        // For a height of 50, width 1 fills row 49, and width 4 gives y = 48 and fills rows 46 to
        // 49.
        const int y = w > 1 ? height() - h : height() - h - 1;
        canvas.fillRect(0, y - h, width(), w, m_BorderColor[DownSide]);
    }
    // Left and right are filled after top and bottom, so their colours own the corners.
    if (drawn(LeftSide)) canvas.fillRect(0, 0, w, height(), m_BorderColor[LeftSide]);
    if (drawn(RightSide)) {
        const int x = w > 1 ? width() - h : width() - h - 1;
        canvas.fillRect(x - h, 0, w, height(), m_BorderColor[RightSide]);
    }
}
