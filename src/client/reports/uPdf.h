#pragma once
// Binds the page bitmaps of a report into one PDF, a page of the bitmap's
// size (one pixel a point) per bitmap, losslessly and a page at a time
// (uPdfImageWriter.h), with the document information the HIS expects
// (Creator "image.c", Author "Korvan", Title "image sample (C)"). At most
// 500 pages. The output appears only when it is complete: an earlier file
// of that name is removed first. Any thread; one object one document.
#include <QString>

class TPdf {
public:
    static constexpr int kMaxPages = 500;

    // Doc/<docId>_<i>.bmp (i = 0 .. lastIndex) of the program folder into
    // PDFFile/<docId>.pdf; each bitmap is waited for up to 3 s. Every step
    // is logged. True when the PDF was written.
    bool SavePDF(const QString& docId, int lastIndex);
    // FIGO/<name>_<i>.bmp of the program folder into <folder>/<name>.pdf,
    // without waiting and without logging the steps.
    bool SavePDFToFolder(const QString& name, int lastIndex, const QString& folder);

private:
    bool Write(const QString& bitmapFolder, const QString& name, int lastIndex, const QString& output, bool logged);
};
