#pragma once

// The module's PDF writer: one document at a time, A4 pages at the page
// forms' resolution (793 dots across 21 cm). Ending a document tells the
// host (NotifyPDFDone).

#include <QPainter>
#include <memory>
#include <string>

class QPdfWriter;

class TPdfDocument {
public:
    static constexpr int kResolution = 96;  // 793 / 21 dots per cm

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
    std::unique_ptr<QPdfWriter> m_Writer;
    QPainter m_Painter;
    std::string m_FileName;
};

// The module's document while a dialog owns it (null between jobs).
TPdfDocument*& pdfDocument();
