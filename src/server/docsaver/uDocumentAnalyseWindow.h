#pragma once
// The bed document's side of the automatic analysis: one window of a
// record copied out of the document's channels into the arrays the analysis
// engine reads, with the dates that give the gestational week.
#include <QString>
#include <array>
#include <cstdint>

#include "uAnalyseAlgorithm.h"

class TBedDocument;

class TDocumentAnalyseWindow {
public:
    static constexpr int kMaxPoints = TAnalyseAlgorithm::kMaxWindowLength;

    // Copies the points first..last (at most kMaxPoints) under the document's
    // dataset lock. Points the intake has not written yet (at or past the
    // write position) count as no value. False for an empty or too long span.
    bool Fill(TBedDocument& doc, int first, int last);

    // The engine's input for FHR channel 1..3.
    TAnalyseWindow Channel(int channel) const;
    // FHR value of the channel at window index i.
    std::uint8_t Fhr(int channel, int i) const { return m_Fhr[channel - 1][i]; }

    int Length() const { return m_Length; }
    int FhrCount() const { return m_FhrCount; }
    const QString& DocId() const { return m_DocId; }
    double HappenTime() const { return m_HappenTime; }
    double LastMenses() const { return m_LastMenses; }

private:
    std::array<std::array<std::uint8_t, kMaxPoints>, 3> m_Fhr{};
    std::array<std::uint8_t, kMaxPoints> m_Toco{};
    std::array<std::uint8_t, kMaxPoints> m_Marks{};
    int m_Length = 0;
    int m_FhrCount = 0;
    QString m_DocId;
    double m_HappenTime = 0;  // the document's happen_time; 0 when it has none
    double m_LastMenses = 0;  // the patient's last_menses; 0 when empty
};
