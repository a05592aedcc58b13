#pragma once
// The selection band of a chart image: whole columns inverted in place
// (inverting a column twice restores it), repainted on the widget. The CTG
// report and the analgesia record forms mark their ranges with it.
#include <QImage>

class IChartCanvas;

// Inverts the columns from x0 to x1 (either order, both included) of the
// canvas's image, top to bottom, and repaints them; columns outside the
// image are skipped.
void InvertColumns(IChartCanvas& canvas, int x0, int x1);
// The same on a bare image.
void InvertImageColumns(QImage& image, int x0, int x1);
