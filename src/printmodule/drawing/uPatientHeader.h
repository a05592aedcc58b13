#pragma once

// The patient header of the printed pages, one cell at a time for a grid
// of three or four columns, empty fields skipped; the comment wrapped in
// two lines; the event arrow.

#include <string>

class TPageCanvas;

// The cells of a turned page's patient header in four columns at
// y = 0.8 + 0.45 x row cm below originY, from item columnItemsBelow on
// (the comment lines) at the left edge, in the canvas's font; returns the
// rows used.
int DrawPatientHeaderCells(TPageCanvas& canvas, int originX, int originY, double dotsPerCmX, double dotsPerCmY,
                           const double columnCm[4], int columnItemsBelow = 9);

// cell counts left to right, top to bottom; item is the next item (start
// at 0); row receives the 1-based row; text the cell's GBK bytes.
bool GetPatientLine3(int cell, int& item, int& row, std::string& text);
bool GetPatientLine4(int cell, int& item, int& row, std::string& text);

// The first two lines of a GBK text wrapped at widthPixels in a 12-pixel
// song face (Chinese breaks anywhere, Latin at blanks where it can).
void WrapTextTwoLines(const std::string& gbk, int widthPixels, std::string& line1, std::string& line2);

// An inverted V with its apex at (x, y) and legs size down and aside.
void DrawMarkArrow(TPageCanvas& canvas, float x, float y, float size);
