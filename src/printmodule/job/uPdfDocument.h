#pragma once

// The module's PDF writer: one document at a time, A4 pages in the page
// forms' units (793 across 21 cm) over a 1200 dpi writer. The document is
// written under a temporary name and takes its own at the end, so an
// aborted document leaves an earlier file of that name whole. Ending a
// document tells the host (NotifyPDFDone).

#include <QPainter>
#include <memory>
#include <string>

class QPdfWriter;

class TPdfDocument {
public:
    static constexpr double kDotsPerCm = 793.0 / 21.0;
    static constexpr int kWriterResolution = 1200;

    TPdfDocument();
    ~TPdfDocument();
    TPdfDocument(const TPdfDocument&) = delete;
    TPdfDocument& operator=(const TPdfDocument&) = delete;

    // Opens fileName (stored as lastPdfFileName first); false when the
    // file cannot be written.
    bool BeginDoc(const std::string& fileName, bool landscape);
    bool NewPage(bool landscape);
    QPainter* Canvas() { return m_Painter.isActive() ? &m_Painter : nullptr; }
    bool EndDoc();
    void Abort();
    bool Printing() const { return m_Writer != nullptr; }

private:
    std::string TempName() const;
    void ScaleToPageUnits();

    std::unique_ptr<QPdfWriter> m_Writer;
    QPainter m_Painter;
    std::string m_FileName;
};

// The module's document while a dialog owns it (null between jobs).
TPdfDocument*& pdfDocument();
