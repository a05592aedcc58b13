/*
 * Forwards three of the notices to the placement; BedDataArrived is not among them.
 */
#include "uClientNotices.h"

#include "uClientViews.h"

void ConnectPlacement(TClientNotices& notices, IMonitorPlacement& placement) {
    IMonitorPlacement* target = &placement;
    // The notices object is its own context, so the connections last as long as it does and the
    // placement must outlive its last signal.
    QObject::connect(&notices, &TClientNotices::TileWanted, &notices,
                     [target](int bed, bool analgesia) { target->AddBedToPanel(bed, analgesia); });
    QObject::connect(&notices, &TClientNotices::TileGone, &notices,
                     [target](int bed) { target->RemoveBedFromPanel(bed); });
    QObject::connect(&notices, &TClientNotices::WindowWanted, &notices,
                     [target](int bed, bool analgesia) { target->AddMonitorForm(bed, analgesia); });
}
