#pragma once
// The database side of a bed document's stored sample chunks (document_data):
// the chunk writer and the rewrite after a transfer. Each writes from the
// chunk the document hands out and holds the document's dataset lock across
// its statements (see TBedDocument::TakeChunk).
class TBedDocument;
class TDbConnection;

class TDocumentStore {
public:
    // Appends the chunk [start, start + n) as one transaction with the
    // document's length; the counters move only after the commit. False when
    // the chunk stays for the next try.
    [[nodiscard]] static bool SaveBufferToCdsDirc(TBedDocument& doc, TDbConnection& conn, int start, int n);
    // Rewrites the stored chunks that hold the count points transferred at
    // the document's transfer offset.
    static void UpdateBufferToCds(TBedDocument& doc, TDbConnection& conn, int count);
};
