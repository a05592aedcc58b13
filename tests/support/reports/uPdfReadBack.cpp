/*
 * Runs the poppler-utils command line tools on a PDF and turns their output into words with boxes,
 * bare text or an image. Each function starts its own process, waits for it with a time limit and
 * returns an empty result when the tool cannot be started or does not finish in time.
 */
#include "uPdfReadBack.h"

#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>

std::vector<TPdfWord> PdfWords(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    std::vector<TPdfWord> words;
    if (!p.waitForFinished(30000)) return words;
    QXmlStreamReader xml(p.readAllStandardOutput());
    while (!xml.atEnd()) {
        // readNext also yields end tags, text and white space, so only the start of a word element
        // passes. Malformed XML ends the loop through atEnd, and the words read until then are
        // returned.
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QStringLiteral("word")) continue;
        TPdfWord w;
        const auto a = xml.attributes();
        w.XMin = a.value(QStringLiteral("xMin")).toDouble();
        w.YMin = a.value(QStringLiteral("yMin")).toDouble();
        w.XMax = a.value(QStringLiteral("xMax")).toDouble();
        w.YMax = a.value(QStringLiteral("yMax")).toDouble();
        w.Text = xml.readElementText();
        words.push_back(w);
    }
    return words;
}

QString PdfPlainText(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput()).remove(QRegularExpression(QStringLiteral("\\s")));
}

QImage PdfPageImage(const QString& pdf, int dpi) {
    const QString base = pdf + QStringLiteral(".page");
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                         QStringLiteral("-singlefile"), pdf, base});
    // With -singlefile pdftoppm adds no page number to the name, so job1.pdf gives
    // job1.pdf.page.png.
    if (!p.waitForFinished(60000)) return {};
    return QImage(base + QStringLiteral(".png"));
}
