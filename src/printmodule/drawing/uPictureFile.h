#pragma once

// A picture file stretched into a rectangle of a page (the logo), through
// the form library's picture drawing on the page canvas's painter.

#include <string>

class TPageCanvas;

// False when the file is missing, or when it cannot be read as a picture
// (which is shown in an error box); nothing is drawn then.
bool DrawPictureFile(TPageCanvas& canvas, int x1, int y1, int x2, int y2, const std::string& fileName);
