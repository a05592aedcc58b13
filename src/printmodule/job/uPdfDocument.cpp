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
    Abort();
    PrintJob().lastPdfFileName = fileName;
    m_FileName = fileName;
    m_Writer = std::make_unique<QPdfWriter>(QString::fromStdString(fileName));
    m_Writer->setResolution(kResolution);
    m_Writer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                        landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF()));
    if (!m_Painter.begin(m_Writer.get())) {
        m_Writer.reset();
        return false;
    }
    return true;
}

bool TPdfDocument::NewPage(bool landscape) {
    if (!m_Writer) return false;
    m_Writer->setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    return m_Writer->newPage();
}

bool TPdfDocument::EndDoc() {
    if (!m_Writer) return false;
    const bool ok = m_Painter.end();
    m_Writer.reset();
    if (ok) NotifyPDFDone(0, 0);
    return ok;
}

void TPdfDocument::Abort() {
    if (!m_Writer) return;
    if (m_Painter.isActive()) m_Painter.end();
    m_Writer.reset();
    std::remove(m_FileName.c_str());
}
