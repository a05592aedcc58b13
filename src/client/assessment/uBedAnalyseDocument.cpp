/*
 * Keeps private copies of a bed document's channel bytes and dates, and gives the analysis raw
 * pointers into them. The constructor fills each buffer to its full length with the empty value;
 * Refresh then overwrites the written part and clears what a longer copy left behind. The buffers
 * are not resized afterwards, so the pointers set by Bind stay good from one refresh to the next.
 */
#include "uBedAnalyseDocument.h"

#include <algorithm>
#include <cstring>

#include "uBedDocument.h"
#include "uRecordDates.h"
#include "uSampleChannels.h"

TBedAnalyseDocument::TBedAnalyseDocument() {
    for (auto& c : m_Fhr) c.assign(TAnalyseDocument::kChannelPoints, 255);
    m_Toco.assign(TAnalyseDocument::kChannelPoints, 255);
    m_Marks.assign(TAnalyseDocument::kChannelPoints, 0);
    Bind();
}

void TBedAnalyseDocument::Bind() {
    for (int c = 0; c < 3; ++c) m_Document.fhr[c] = m_Fhr[c].data();
    m_Document.toco = m_Toco.data();
    m_Document.marks = m_Marks.data();
}

void TBedAnalyseDocument::Refresh(const TBedDocument& document) {
    // Clamped so that a position below 0 or beyond kChannelPoints cannot run outside the buffers;
    // m_Samples takes the same bounded value.
    const int written = std::clamp(document.DocWritePos(), 0, TAnalyseDocument::kChannelPoints);
    const TSampleChannels& channels = document.Channels();
    auto copy = [&](std::vector<std::uint8_t>& to, int type, std::uint8_t empty) {
        channels.ReadStored(type, 0, written, to.data());
        // What an earlier, longer copy held past the written samples goes.
        if (written < m_Samples)
            std::memset(to.data() + written, empty, static_cast<size_t>(m_Samples - written));
    };
    for (int c = 0; c < 3; ++c) copy(m_Fhr[c], kChannelFhr1 + c, 255);
    copy(m_Toco, kChannelToco, 255);
    copy(m_Marks, kChannelMarks, 0);
    m_Samples = written;
    m_Document.fhrCount = std::clamp(document.FhrCount(), 0, 3);
    m_Document.happenTime = RecordDateOf(document.CdsDocument(), "happen_time");
    // An empty last-menses date is no date: the engine then takes its default week.
    m_Document.lastMenses = RecordDateOf(document.CdsPatient(), "last_menses");
    Bind();
}

std::uint8_t TBedAnalyseDocument::Mark(int sample) const {
    return sample >= 0 && sample < m_Samples ? m_Marks[static_cast<size_t>(sample)] : 0;
}

TBedAnalyseDocument MakeAnalyseDocument(const TBedDocument& document) {
    TBedAnalyseDocument analyse;
    analyse.Refresh(document);
    // Moving a vector hands over its heap buffer, so the pointers bound in Refresh still fit the
    // returned object.
    return analyse;
}
