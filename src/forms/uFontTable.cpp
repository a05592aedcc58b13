/*
 * Maps a font name to a family to draw with: a listed name gives its paired family, or the
 * fallback when that is not installed. A name outside the table passes through without a check.
 */
#include "uFontTable.h"

#include <QFontDatabase>

namespace {

struct TFontRow {
    const char* Name;
    const char* Family;
};

constexpr TFontRow kFonts[] = {
    {"宋体", "AR PL UMing CN"},
    {"Tahoma", "DejaVu Sans"},
};
constexpr const char* kFallbackFamily = "WenQuanYi Zen Hei";

bool Installed(const QString& family) {
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

}  // namespace

QString InstalledFontFamily(const QString& name) {
    for (const TFontRow& row : kFonts) {
        if (name.compare(QString::fromUtf8(row.Name), Qt::CaseInsensitive) != 0) continue;
        const QString family = QString::fromUtf8(row.Family);
        return Installed(family) ? family : QString::fromUtf8(kFallbackFamily);
    }
    return name;
}

QFont ReportFont(const QString& name, double pointSize) {
    QFont font(InstalledFontFamily(name));
    // Qt does not accept a size of zero or less, so the font keeps its default size then.
    if (pointSize > 0) font.setPointSizeF(pointSize);
    return font;
}
