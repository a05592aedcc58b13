#pragma once
// Reading a printed page back with poppler-utils: its words with their
// boxes, its text and its pixels.
#include <QImage>
#include <QString>
#include <vector>

// A word of `pdftotext -bbox` with its box in points.
struct TPdfWord {
    QString Text;
    double XMin = 0, YMin = 0, XMax = 0, YMax = 0;
};
std::vector<TPdfWord> PdfWords(const QString& pdf);
// The text of the page in drawing order, all white space taken out.
QString PdfPlainText(const QString& pdf);
// The first page rendered at dpi (a PNG beside the PDF); null when it fails.
QImage PdfPageImage(const QString& pdf, int dpi);
