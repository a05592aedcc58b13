/*
 * Takes a copy of one span of a bed document, so that the analysis can run without holding the
 * document's lock. Fill must succeed first; Channel then hands out pointers into this object's
 * arrays, which hold that span until the next Fill overwrites it. Toco and marks are shared by the
 * three FHR channels.
 */
#include "uDocumentAnalyseWindow.h"

#include <algorithm>
#include <cstring>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uCritSec.h"
#include "uRecordDates.h"

bool TDocumentAnalyseWindow::Fill(TBedDocument& doc, int first, int last) {
    // A refused span leaves the length at 0, so the old window cannot pass for the new one.
    m_Length = 0;
    const int length = last - first + 1;
    if (first < 0 || length < 1 || length > kMaxPoints) return false;
    // The lock keeps a record start (which clears the channels) out of the copy.
    KV_AUTOLOCK(doc.DataLock());
    const int written = std::min(doc.DocWritePos(), kDocMaxPoints);
    // For the span 500..5000 with the write position at 5000, length is 4501 and have 4500, so one
    // point is padded. A span wholly past the write position gives 0.
    const int have = std::clamp(written - first, 0, length);
    for (int c = 0; c < 3; ++c) {
        doc.Channels().ReadStored(kChannelFhr1 + c, first, have, m_Fhr[c].data());
        std::memset(m_Fhr[c].data() + have, 255, static_cast<size_t>(length - have));
    }
    doc.Channels().ReadStored(kChannelToco, first, have, m_Toco.data());
    std::memset(m_Toco.data() + have, 255, static_cast<size_t>(length - have));
    doc.Channels().ReadStored(kChannelMarks, first, have, m_Marks.data());
    std::memset(m_Marks.data() + have, 0, static_cast<size_t>(length - have));
    m_Length = length;
    m_FhrCount = doc.FhrCount();
    m_DocId = doc.GetDocId();
    m_HappenTime = RecordDateOf(doc.CdsDocument(), "happen_time");
    // An empty last-menses date is no date: the engine then takes its default week.
    m_LastMenses = RecordDateOf(doc.CdsPatient(), "last_menses");
    return true;
}

TAnalyseWindow TDocumentAnalyseWindow::Channel(int channel) const {
    TAnalyseWindow w;
    if (channel < 1 || channel > 3) return w;
    w.fhr = m_Fhr[channel - 1].data();
    w.toco = m_Toco.data();
    w.marks = m_Marks.data();
    w.length = m_Length;
    w.lastMenses = m_LastMenses;
    w.happenTime = m_HappenTime;
    return w;
}
