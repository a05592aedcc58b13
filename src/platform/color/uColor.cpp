/*
 * Translates between Qt colours and integers with red in the low byte, then green, then blue. A
 * value with the top bit set is looked up in the application's palette at the time of the call, so
 * its result follows a palette change. The way back gives plain values only: a palette reference
 * does not survive a round trip.
 */
#include "uColor.h"

#include <QGuiApplication>
#include <QPalette>
#include <cstdint>

namespace {

QColor PaletteColorOf(int index) {
    const QPalette palette = QGuiApplication::palette();
    switch (index) {
        case 1:  // desktop
            return Qt::black;
        case 4:   // menu
        case 15:  // button face
            return palette.color(QPalette::Button);
        case 5:  // window
            return palette.color(QPalette::Base);
        case 7:  // menu text
        case 8:  // window text
            return palette.color(QPalette::Text);
        case 13:
            return palette.color(QPalette::Highlight);
        case 14:
            return palette.color(QPalette::HighlightedText);
        case 16:  // button shadow
            return palette.color(QPalette::Dark);
        case 17:  // grey text
            return palette.color(QPalette::Disabled, QPalette::Text);
        case 18:
            return palette.color(QPalette::ButtonText);
        case 20:  // button highlight
            return palette.color(QPalette::Light);
        case 23:
            return palette.color(QPalette::ToolTipText);
        case 24:
            return palette.color(QPalette::ToolTipBase);
        default:
            // An index without a case of its own gives the window colour.
            return palette.color(QPalette::Window);
    }
}

}  // namespace

QColor ColorFromTColor(int color) {
    const auto value = static_cast<std::uint32_t>(color);
    if (value & 0x80000000u) return PaletteColorOf(static_cast<int>(value & 0xFFu));
    // 0x00FF8000 gives red 0, green 128 and blue 255.
    return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                  static_cast<int>((value >> 16) & 0xFFu));
}

int TColorFromColor(const QColor& color) {
    // Alpha is dropped; only the three channels are packed.
    const QColor rgb = color.toRgb();
    return rgb.red() | (rgb.green() << 8) | (rgb.blue() << 16);
}
