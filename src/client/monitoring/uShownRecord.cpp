/*
 * Keeps a borrowed live pointer beside an owned stopped copy and tells them apart by address
 * alone, so the rules and the request for a document follow from which pointer it equals.
 */
#include "uShownRecord.h"

#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uCommon.h"
#include "uMonitorMessages.h"

const TShownRecord::TRules& TShownRecord::RulesOf(TKind kind) {
    static constexpr TRules kLive{0, false};
    static constexpr TRules kStopped{1, true};
    return kind == TKind::Stopped ? kStopped : kLive;
}

TShownRecord::TShownRecord() = default;
TShownRecord::~TShownRecord() = default;

// Destroys any earlier copy, so a pointer to that one must not be used afterwards.
void TShownRecord::KeepStopped(std::unique_ptr<TBedDocument> copy) {
    m_Live = nullptr;
    m_Stopped = std::move(copy);
}

void TShownRecord::DropStopped() {
    m_Stopped.reset();
}

TBedDocument* TShownRecord::LiveFirst() const {
    return m_Live ? m_Live : m_Stopped.get();
}

TBedDocument* TShownRecord::StoppedFirst() const {
    return m_Stopped ? m_Stopped.get() : m_Live;
}

// Null and unknown documents count as Live; use Holds to learn whether the document is held at
// all.
TShownRecord::TKind TShownRecord::KindOf(const TBedDocument* doc) const {
    return doc && doc == m_Stopped.get() ? TKind::Stopped : TKind::Live;
}

bool TShownRecord::Holds(const TBedDocument* doc) const {
    return doc && (doc == m_Live || doc == m_Stopped.get());
}

// Holds comes first because the code below dereferences the document. The copy's request carries
// the window slot, cut to one byte.
TMemNodeHandle TShownRecord::DatasetRequest(TBedDocument* doc, std::uint8_t table, std::int32_t key) const {
    if (!Holds(doc)) return {};
    if (IsStopped(doc))
        return MonitorMessages::StoppedDatasetRequest(
            GetGlobalMemPool(), static_cast<std::uint8_t>(ViewState(doc).WindowSlot()), table, key);
    return TMemNodeHandle(doc->MemPool(), doc->MakeDocumentRequest(table, key));
}
