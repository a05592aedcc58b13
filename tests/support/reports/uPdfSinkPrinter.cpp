/*
 * Writes each print job to its own numbered PDF by pairing a QPdfWriter with a QPainter. BeginDoc
 * creates both and records the job, the caller draws through the painter, and EndDoc or Abort
 * takes both down, the painter first because it paints on the writer.
 */
#include "uPdfSinkPrinter.h"

#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPainter>

TPdfSinkPrinter::TPdfSinkPrinter(const QString& folder, int dpi) : m_Folder(folder), m_Dpi(dpi) {
    QDir().mkpath(folder);
}

TPdfSinkPrinter::~TPdfSinkPrinter() {
    if (Printing()) EndDoc();
}

bool TPdfSinkPrinter::BeginDoc() {
    if (!Present() || Printing()) return false;
    TJob job;
    job.Title = m_Title;
    job.Orientation = m_Orientation;
    // The number follows the recorded jobs: with two in the list the next file is job3.pdf.
    // Aborted jobs stay listed, so their numbers are not used again.
    job.File = QDir(m_Folder).filePath(QStringLiteral("job%1.pdf").arg(m_Jobs.size() + 1));
    m_Writer = std::make_unique<QPdfWriter>(job.File);
    m_Writer->setResolution(m_Dpi);
    m_Writer->setTitle(m_Title);
    m_Writer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), m_Orientation, QMarginsF(0, 0, 0, 0)));
    m_Painter = std::make_unique<QPainter>();
    if (!m_Painter->begin(m_Writer.get())) {
        m_Painter.reset();
        m_Writer.reset();
        return false;
    }
    m_Jobs.push_back(job);
    return true;
}

bool TPdfSinkPrinter::Printing() const {
    return m_Painter && m_Painter->isActive();
}

void TPdfSinkPrinter::EndDoc() {
    if (m_Painter) m_Painter->end();
    m_Painter.reset();
    m_Writer.reset();
}

void TPdfSinkPrinter::Abort() {
    if (m_Painter) m_Painter->end();
    m_Painter.reset();
    m_Writer.reset();
    if (!m_Jobs.empty()) {
        m_Jobs.back().Aborted = true;
        QFile::remove(m_Jobs.back().File);
    }
}
