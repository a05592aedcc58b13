#pragma once

#include <QColor>

// Colours as the settings files and the tables store them: 0x00BBGGRR, or a
// palette colour with the top bit set and the palette index in the low byte
// (0x80000001, the desktop, is black).
QColor ColorFromTColor(int color);

// The inverse for a plain colour: 0x00BBGGRR.
int TColorFromColor(const QColor& color);
