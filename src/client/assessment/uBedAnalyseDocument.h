#pragma once
// What the analysis engines read of a client bed document: plain copies of
// its FHR, TOCO and mark channels up to the written samples (255 / 0 past
// them) and the record's dates. Every assessment and report analyses
// through one of these; it owns the channels that its TAnalyseDocument
// points at, so it must outlive the analysis results read from them.
#include <cstdint>
#include <vector>

#include "uAnalyseAlgorithm.h"

class TBedDocument;

class TBedAnalyseDocument {
public:
    TBedAnalyseDocument();
    TBedAnalyseDocument(const TBedAnalyseDocument&) = delete;
    TBedAnalyseDocument& operator=(const TBedAnalyseDocument&) = delete;
    TBedAnalyseDocument(TBedAnalyseDocument&&) noexcept = default;
    TBedAnalyseDocument& operator=(TBedAnalyseDocument&&) noexcept = default;

    // Copies the document's channels and dates again (a live record grows).
    void Refresh(const TBedDocument& document);
    const TAnalyseDocument& Document() const { return m_Document; }
    int SampleCount() const { return m_Samples; }
    // The mark byte of a sample (0 outside the record).
    std::uint8_t Mark(int sample) const;

private:
    void Bind();

    std::vector<std::uint8_t> m_Fhr[3];
    std::vector<std::uint8_t> m_Toco;
    std::vector<std::uint8_t> m_Marks;
    TAnalyseDocument m_Document;
    int m_Samples = 0;
};

TBedAnalyseDocument MakeAnalyseDocument(const TBedDocument& document);
