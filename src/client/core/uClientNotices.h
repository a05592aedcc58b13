#pragma once
// What the client core tells the views and the main window, as typed
// signals: a bed's new points, a bed that wants its tile or its monitoring
// window, a tile that goes. The views and the placement connect to them;
// the core creates no window itself.
//
// Thread contract: emitted on the main thread; connect directly (the
// placement's answers, such as a tile's kind, are read right after).
#include <QObject>

class IMonitorPlacement;

class TClientNotices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Points first up to last (exclusive) of the bed's live document came in.
    void BedDataArrived(int bed, int first, int last);
    // The bed is on line: its tile of the kind (analgesia or fetal) is wanted.
    void TileWanted(int bed, bool analgesia);
    // The bed went off line or changed its kind: its tile goes.
    void TileGone(int bed);
    // The bed records: a monitoring window of the kind is wanted.
    void WindowWanted(int bed, bool analgesia);
};

// The placement makes and removes the tiles and windows the notices ask for.
void ConnectPlacement(TClientNotices& notices, IMonitorPlacement& placement);
