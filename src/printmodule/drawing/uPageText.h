#pragma once

// Texts of the printed pages: a record's GBK bytes keep their count for
// placement and are decoded only when drawn.

#include <QString>
#include <string>
#include <string_view>

// The longest head of a GBK text within maxBytes that ends on a whole
// character (a lead byte left alone at the cut is dropped).
std::string CutGbk(std::string_view gbk, std::size_t maxBytes);

// A page title centred in its field by blanks: names under 32 bytes in a
// field of 32 at 16 - len div 2, cut to 31 bytes; longer names cut to 52
// bytes, in a field of 52 at 26 - len div 2, cut to 51 bytes.
struct TCentredTitle {
    std::string bytes;  // GBK
    bool large = true;  // the short-name field (the larger font)
};
TCentredTitle CentreTitle(std::string_view gbk);

// The GBK bytes of a record text, decoded for drawing.
QString GbkText(std::string_view gbk);

// The shortest general form of a speed: 1, 1.8, 1.2.
QString SpeedText(double cmPerMinute);
