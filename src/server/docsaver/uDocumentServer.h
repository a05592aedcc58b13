#pragma once
// What the document saver and the automatic analysis need of the server that
// owns the bed documents: the bed set, the creation of a document for the
// start-up recovery, the monitor link's welcome of a reloaded bed and the
// broadcast of a dataset to the clients. The server engine implements it over
// its bed-document table and the monitor link processor; tests use a small
// table of their own.
#include <cstdint>

class TBedDocument;
class TClientDataSet;

constexpr int kDocumentFirstBed = 1;
constexpr int kDocumentLastBed = 201;

class IDocumentServer {
public:
    virtual ~IDocumentServer() = default;

    // The bed document of bed 1..201, or null. A document stays in the table
    // for the life of the server once it is there.
    virtual TBedDocument* GetBedDocument(int bed) = 0;
    // Start-up recovery only, before the listeners open: the bed's document,
    // created (owner, alarm dictionary, packet allocator) and stored in the
    // table when the bed has none yet.
    virtual TBedDocument* CreateBedDocument(int bed) = 0;
    // A bed whose record was reloaded: the monitor link enters it as on line
    // (RefreshBedStatus with device type 0), gives it its last-real-data ring
    // (CreateLastRealData), and the client processor asks its analgesia unit
    // for its status (QueryAnalgesiaStatus).
    virtual void BedDocumentRecovered(int bed) = 0;
    // Sends the dataset as [2, 3, 1, bed, the dataset's table id] followed by
    // its packed stream to every client. Called with the document's dataset
    // lock held.
    virtual void SendCdsToAllClient(int bed, TClientDataSet& dataSet) = 0;
};
