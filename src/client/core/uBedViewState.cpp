#include "uBedViewState.h"

#include <memory>

// The client attaches nothing else to its documents; the intake looks the
// state up on every record, so it is not searched for by type.
TBedViewState& ViewState(TBedDocument& doc) {
    if (auto* state = static_cast<TBedViewState*>(doc.Attachment())) return *state;
    auto made = std::make_unique<TBedViewState>();
    TBedViewState& state = *made;
    doc.SetAttachment(std::move(made));
    return state;
}

const TBedViewState& ViewState(const TBedDocument& doc) {
    static const TBedViewState kNone;
    if (const auto* state = static_cast<const TBedViewState*>(doc.Attachment())) return *state;
    return kNone;
}

void CopyViewState(const TBedDocument& from, TBedDocument& to) {
    const TBedViewState& origin = ViewState(from);
    TBedViewState& copy = ViewState(to);
    copy.SetWindowSlot(origin.WindowSlot());
    copy.SetBedName(origin.BedName());
}
