/*
 * Gives the renderer an image to draw into, copies the dirty part of it to the screen, and lays
 * event buttons over it. For a redraw, HideEventButtons rewinds the button pool and
 * PlaceEventButton then hands out pooled buttons in order, making a new one when the pool runs
 * out. The buttons belong to the image's parent widget, so the pool holds guarded pointers that
 * turn null if that parent deletes them.
 */
#include "uChartWidgets.h"

#include <QIcon>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

#include "uClientFolder.h"

TChartSurface::TChartSurface(QWidget* parent) : QWidget(parent) {
    // Qt then skips erasing the background before a paint, which holds because paintEvent covers
    // the whole dirty rectangle with opaque pixels.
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
    // A size change drops the old drawing; the new image is plain background until the renderer
    // draws again.
    if (m_Canvas.size() != size()) {
        m_Canvas = QImage(size(), QImage::Format_RGB32);
        m_Canvas.fill(m_Background);
    }
    return m_Canvas;
}

void TChartSurface::Repaint(const QRect& dirty) {
    if (dirty.isNull())
        update();
    else
        update(dirty);
}

namespace {
// The button pictures: white is the transparent colour.
QImage LoadEventButtonPicture(const QString& name) {
    QImage picture(ClientFilePath(QStringLiteral("Images/") + name));
    if (picture.isNull()) return picture;
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        // The mask ignores alpha, and only exact white is cleared: 0xFFFFFF turns transparent,
        // 0xFFFFFE stays.
        for (int x = 0; x < picture.width(); ++x)
            if ((row[x] & 0xFFFFFF) == 0xFFFFFF) row[x] = 0;
    }
    return picture;
}
}  // namespace

TChartImage::~TChartImage() {
    // Buttons parented elsewhere would outlive the image; those already gone read as null, and
    // deleting null does nothing.
    for (auto& button : m_ButtonPool) delete button.data();
}

void TChartImage::LoadButtonPictures() {
    if (m_PicturesLoaded) return;
    // Set before loading, so a missing picture is tried once and not again at every placed button.
    m_PicturesLoaded = true;
    m_NotesPicture = LoadEventButtonPicture(QStringLiteral("GraphNotes.png"));
    m_NotesMultiplePicture = LoadEventButtonPicture(QStringLiteral("GraphNotesMultiple.png"));
}

void TChartImage::HideEventButtons() {
    for (auto& button : m_ButtonPool)
        if (button) button->hide();
    m_EventButtons.clear();
    m_ButtonsUsed = 0;
}

void TChartImage::PlaceEventButton(int sample, const QPoint& at, const QString& hint, bool multiple) {
    LoadButtonPictures();
    QWidget* parent = parentWidget() ? parentWidget() : this;
    // Drops entries whose button was deleted elsewhere, so the next slot is either a live button
    // or the pool's end.
    while (m_ButtonsUsed < m_ButtonPool.size() && !m_ButtonPool[m_ButtonsUsed])
        m_ButtonPool.erase(m_ButtonPool.begin() + static_cast<long>(m_ButtonsUsed));
    if (m_ButtonsUsed == m_ButtonPool.size()) {
        auto* made = new QToolButton(parent);
        made->setAutoRaise(true);
        made->setIconSize(QSize(32, 32));
        m_ButtonPool.emplace_back(made);
    }
    QToolButton* button = m_ButtonPool[m_ButtonsUsed++];
    if (button->parentWidget() != parent) button->setParent(parent);
    if (button->toolTip() != hint) button->setToolTip(hint);
    const QImage& picture = multiple ? m_NotesMultiplePicture : m_NotesPicture;
    const QString pictureName = multiple ? QStringLiteral("multiple") : QStringLiteral("single");
    // The name kept on the button avoids rebuilding the icon when a reused button already shows
    // the right picture.
    if (button->property("picture").toString() != pictureName) {
        button->setProperty("picture", pictureName);
        button->setIcon(picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture)));
    }
    // Geometry is in the parent's coordinates, so an image at (10, 20) puts a button for (100, 5)
    // at (110, 25).
    const QPoint place = parent == this ? QPoint(0, 0) : mapTo(parent, QPoint(0, 0));
    button->setGeometry(place.x() + at.x(), place.y() + at.y(), 32, 32);
    button->show();
    m_EventButtons[sample] = button;
}
