/*
 * Cuts and centres GBK texts by byte count, then decodes them for drawing; CentreTitle relies on
 * CutGbk so that no cut splits a character.
 */
#include "uPageText.h"

#include "uCodePage.h"

std::string CutGbk(std::string_view gbk, std::size_t maxBytes) {
    std::size_t end = 0;
    while (end < gbk.size()) {
        const auto byte = static_cast<unsigned char>(gbk[end]);
        const std::size_t width = byte >= 0x81 && byte <= 0xFE ? 2 : 1;
        // A character that would cross the limit is dropped whole: one byte plus a two-byte
        // character, cut to 2, leaves 1 byte.
        if (end + width > maxBytes || end + width > gbk.size()) break;
        end += width;
    }
    return std::string(gbk.substr(0, end));
}

TCentredTitle CentreTitle(std::string_view gbk) {
    TCentredTitle title;
    std::string name(gbk);
    std::size_t field = 32, cut = 31, centre = 16;
    if (name.size() >= 32) {
        name = CutGbk(name, 52);
        field = 52, cut = 51, centre = 26;
        title.large = false;
    }
    // Cannot go below 0, as the name has at most 31 or 52 bytes here: 10 bytes get 16 - 5 = 11
    // blanks, 52 get none.
    const std::size_t lead = centre - name.size() / 2;
    std::string text = std::string(lead, ' ') + name;
    if (text.size() < field) text.resize(field, ' ');
    title.bytes = CutGbk(text, cut);
    return title;
}

QString GbkText(std::string_view gbk) { return QString::fromStdString(CodePage::AnsiToUtf8(gbk)); }

QString SpeedText(double cmPerMinute) { return QString::number(cmPerMinute, 'g', 15); }
