#pragma once
// The one table from the font names that forms and report templates give
// (Windows faces) to the families installed here. The reports' song face
// maps to a TrueType family, so that printed PDFs keep their texts readable.
#include <QFont>
#include <QString>

// The installed family for a given face name: the table's family when it is
// installed, else the fallback "WenQuanYi Zen Hei" for a mapped name; a
// name the table does not know stays as it is.
QString InstalledFontFamily(const QString& name);
// A font of that face in points.
QFont ReportFont(const QString& name, double pointSize);
