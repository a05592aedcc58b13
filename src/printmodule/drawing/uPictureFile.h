#pragma once

// A picture file stretched into a rectangle of a page (the logo).

#include <string>

class TPageCanvas;

// False when the file is missing. A file that is there but cannot be read
// as a picture is logged and nothing is drawn.
bool DrawPictureFile(TPageCanvas& canvas, int x1, int y1, int x2, int y2, const std::string& fileName);
