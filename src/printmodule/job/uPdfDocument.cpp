/*
 * Writes one A4 PDF at a time through a QPdfWriter and a painter scaled to the page forms' units.
 * BeginDoc opens a ".part" file, NewPage adds pages, and EndDoc renames the file or Abort deletes
 * it. A non-null m_Writer marks an open document, and the other steps do nothing without it.
 */
#include "uPdfDocument.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <cstdio>

#include "uPrintJob.h"

TPdfDocument*& pdfDocument() {
    static TPdfDocument* document = nullptr;
    return document;
}

TPdfDocument::TPdfDocument() = default;

TPdfDocument::~TPdfDocument() { Abort(); }

bool TPdfDocument::BeginDoc(const std::string& fileName, bool landscape) {
    // This must run before m_FileName changes, because Abort builds the name of the file it
    // deletes from it.
    Abort();
    PrintJob().lastPdfFileName = fileName;
    m_FileName = fileName;
    m_Writer = std::make_unique<QPdfWriter>(QString::fromStdString(TempName()));
    m_Writer->setResolution(kWriterResolution);
    m_Writer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                        landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF()));
    if (!m_Painter.begin(m_Writer.get())) {
        m_Writer.reset();
        return false;
    }
    ScaleToPageUnits();
    return true;
}

std::string TPdfDocument::TempName() const { return m_FileName + ".part"; }

// The scale is 1200 x 21 / (793 x 2.54), about 12.51 writer dots per unit.
void TPdfDocument::ScaleToPageUnits() {
    // One unit is 21/793 cm.
    const double scale = kWriterResolution * 21.0 / (793.0 * 2.54);
    m_Painter.resetTransform();
    m_Painter.scale(scale, scale);
}

bool TPdfDocument::NewPage(bool landscape) {
    if (!m_Writer) return false;
    m_Writer->setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    if (!m_Writer->newPage()) return false;
    ScaleToPageUnits();
    return true;
}

bool TPdfDocument::EndDoc() {
    if (!m_Writer) return false;
    // The painter has to end while its writer still exists.
    bool ok = m_Painter.end();
    m_Writer.reset();
    if (ok) {
        // The finished file replaces an earlier one of that name only now.
        std::remove(m_FileName.c_str());
        ok = std::rename(TempName().c_str(), m_FileName.c_str()) == 0;
        if (!ok) std::remove(TempName().c_str());
    } else {
        std::remove(TempName().c_str());
    }
    // The host hears of the file only once it has its final name.
    if (ok) NotifyPDFDone(0, 0);
    return ok;
}

void TPdfDocument::Abort() {
    if (!m_Writer) return;
    if (m_Painter.isActive()) m_Painter.end();
    m_Writer.reset();
    std::remove(TempName().c_str());
}
