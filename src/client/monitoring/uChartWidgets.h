#pragma once
// The surfaces the CTG renderer draws on: a widget that owns an image of its
// own size and paints by copying the dirty rectangle of it.
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <map>
#include <vector>

#include "uChartCanvas.h"

class QToolButton;

class TChartSurface : public QWidget, public virtual IChartCanvas {
    Q_OBJECT
public:
    explicit TChartSurface(QWidget* parent = nullptr);
    // The image, always of the widget's size (the background colour when new).
    QImage& Canvas() override;
    // White unless set; a canvas made from now on starts in it.
    void SetBackground(const QColor& color) { m_Background = color; }

    QObject* CanvasObject() override { return this; }
    QSize CanvasSize() const override { return size(); }
    void Repaint(const QRect& dirty) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_Canvas;
    QColor m_Background = Qt::white;
};

// The chart image of a monitoring or analysis window, with the event buttons
// the renderer places on the image's parent.
class TChartImage : public TChartSurface, public IChartImage {
    Q_OBJECT
public:
    using TChartSurface::TChartSurface;
    ~TChartImage() override;

    void HideEventButtons() override;
    void PlaceEventButton(int sample, const QPoint& at, const QString& hint, bool multiple) override;
    // The event buttons placed now, by sample (tests, the analysis windows).
    const std::map<int, QPointer<QToolButton>>& EventButtons() const { return m_EventButtons; }

private:
    void LoadButtonPictures();

    std::map<int, QPointer<QToolButton>> m_EventButtons;
    std::vector<QPointer<QToolButton>> m_ButtonPool;  // reused from redraw to redraw
    size_t m_ButtonsUsed = 0;
    QImage m_NotesPicture;
    QImage m_NotesMultiplePicture;
    bool m_PicturesLoaded = false;
};

// The paint box of the sweeping maternal wave.
class TWaveBox : public TChartSurface {
    Q_OBJECT
public:
    using TChartSurface::TChartSurface;
};
