#pragma once
// The surfaces the CTG renderer draws on: a widget that owns an image of its
// own size and paints by copying the dirty rectangle of it.
#include <QColor>
#include <QImage>
#include <QWidget>

class TChartSurface : public QWidget {
    Q_OBJECT
public:
    explicit TChartSurface(QWidget* parent = nullptr);
    // The image, always of the widget's size (the background colour when new).
    QImage& Canvas();
    // White unless set; a canvas made from now on starts in it.
    void SetBackground(const QColor& color) { m_Background = color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_Canvas;
    QColor m_Background = Qt::white;
};

// The chart image of a monitoring or analysis window.
class TChartImage : public TChartSurface {
    Q_OBJECT
public:
    using TChartSurface::TChartSurface;
};

// The paint box of the sweeping maternal wave.
class TWaveBox : public TChartSurface {
    Q_OBJECT
public:
    using TChartSurface::TChartSurface;
};
