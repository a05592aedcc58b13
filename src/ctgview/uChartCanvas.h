#pragma once
// The surfaces the screen renderer draws on, as it sees them: an image of
// the surface's size that the surface shows, and for the chart image the
// event buttons laid over it. The window library gives the widgets.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QObject;

class IChartCanvas {
public:
    virtual ~IChartCanvas() = default;
    // The surface as an object: the renderer draws nothing once it is gone.
    virtual QObject* CanvasObject() = 0;
    virtual QSize CanvasSize() const = 0;
    // The image, always of CanvasSize().
    virtual QImage& Canvas() = 0;
    // Shows the changed part of the image again; a null rectangle shows all.
    virtual void Repaint(const QRect& dirty) = 0;
};

class IChartImage : public virtual IChartCanvas {
public:
    // Hides every event button placed so far.
    virtual void HideEventButtons() = 0;
    // One event button for the events at sample, its top-left corner at the
    // image's point at; multiple when it stands for several events.
    virtual void PlaceEventButton(int sample, const QPoint& at, const QString& hint, bool multiple) = 0;
};
