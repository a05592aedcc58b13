#pragma once
// One drawn sample's canvas and state, shared by the chart's drawing files.
#include <QPainter>
#include <QRect>

#include "uDrawDocument.h"

struct TDrawDocument2::TSamplePass {
    QPainter& Painter;
    int Height;
    bool Live;
    int A;
    int Prev;
    int X1;
    int X2;
    QRect Dirty;
    bool HaveSegmentY = false;
    int SegmentY = 0;
};
