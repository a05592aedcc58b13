#pragma once
// What the bed commands, unit commands and document requests need of the
// parts around them that the client service does not own: the server's table
// of bed documents, the controller link of the monitor link, its buffered
// real-time data and the document analyser. The server engine wires them;
// a missing one makes the step that needs it do nothing.
#include <cstdint>
#include <functional>

class TBedDocument;
struct MemNode;

// The bed document of a bed (1..201), or null.
using TBedLookup = std::function<TBedDocument*(int bed)>;

// Sends one monitor network packet to the controller connection of a bed;
// the controller server writes its own number into byte 1. The packet stays
// the caller's.
using TControllerSend = std::function<void(MemNode* packet, int connectionId)>;

// Drops the monitor link's buffered real-time data of a bed.
using TClearLastRealData = std::function<void(int bed)>;

// The automatic analysis of the document analyser; with finalRun 1 its
// window ends at the record's last point (a recording that stops). Runs on
// the caller's thread and stores its events in the bed document's dataset.
class IFinalAnalysis {
public:
    virtual ~IFinalAnalysis() = default;
    virtual void DoBedDocAnalyse(int finalRun, int bed) = 0;
};
