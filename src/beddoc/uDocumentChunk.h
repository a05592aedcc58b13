#pragma once
// The rows of one stored sample chunk (document_data: one row per channel and
// save), built from a snapshot of the channels. Pure: the database statements
// that store a chunk belong to the server's document store.
#include <QString>
#include <string>
#include <vector>

#include "uSampleChannels.h"

constexpr int kChunkWaveType = 12;  // data_type of the compressed maternal wave row

struct TChunkRow {
    int DataType = 0;
    std::string Data;
};

// A chunk as the document hands it out under its dataset lock: what the
// store writes, and what moves the save counters once it is stored.
struct TDocumentChunk {
    QString DocId;
    int Start = 0;
    int Count = 0;
    int OrderNo = 0;   // the chunk counter + 1
    int WritePos = 0;  // the record's length when the chunk was taken
    std::vector<TChunkRow> Rows;
    bool HasWave = false;
    int WaveEnd = 0;  // the wave save position once this chunk is stored
    // The record's start index (-1 unknown), to be stored with the chunk when
    // the database does not hold it yet; the store sets StartIndexStored.
    int StartIndex = -1;
    bool StoreStartIndex = false;
    bool StartIndexStored = false;
};

// The data_types due in one save, in row order.
std::vector<int> ChunkTypesDue(int fhrCount, bool hasMaternal, bool hasAnalgesia);
// One row per type, the snapshot's points each, in the order of types.
std::vector<TChunkRow> BuildChunkRows(const TChannelSnapshot& snapshot, const std::vector<int>& types);
// The wave bytes [from, to) of the ring (wrapping at its end), compressed as stored.
std::string BuildWaveRow(const std::uint8_t* ring, int from, int to);
