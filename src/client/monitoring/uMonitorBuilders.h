#pragma once
// The monitoring window's building blocks as its parts make their controls:
// a panel, an auto-sized label, a fixed-size picture box and a named timer,
// each under its component name with the proportional base's tag and font.
// Main thread only.
#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QObject;
class QTimer;
class QWidget;
class TKVImagePanel;

TKVImagePanel* MonitorPanel(QWidget* parent, const char* name, int x, int y, int w, int h,
                            const QColor& colour = Qt::white, int tag = 0);
QLabel* MonitorLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int fontHeight,
                     int tag = 0, bool bold = false);
// A label of fixed size (no automatic size), for pictures and docked texts.
QLabel* MonitorBox(QWidget* parent, const char* name, int x, int y, int w, int h, int tag = 0);
void MonitorSetTextColour(QWidget* widget, const QColor& colour);
QFont MonitorArialBold(QFont font);
QTimer* MonitorTimer(QObject* owner, const char* name, int interval, bool enabled);
// The width of the text in the widget's font.
int MonitorTextWidth(const QWidget* widget, const QString& text);
// The label moved to the right of the other widget, the gap between.
void MonitorPlaceAfter(QLabel* label, const QWidget* before, int gap);
