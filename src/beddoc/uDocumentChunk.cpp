// Rows of a chunk: which channels are due, their bytes, the wave row.
#include "uDocumentChunk.h"

#include "uCommon.h"
#include "uMemoryStream.h"

namespace {

// Row order of one save.
constexpr int kChunkRowOrder[] = {1, 2, 3, 4, 5, 13, 14, 15, 6, 7, 8, 9, 10, 11};

}  // namespace

// Walks the fixed row order and drops what is not connected; types 1, 4 and 5 are due in every
// save. With two FHR channels and neither maternal nor analgesia data the result is 1, 2, 4, 5.
std::vector<int> ChunkTypesDue(int fhrCount, bool hasMaternal, bool hasAnalgesia) {
    std::vector<int> types;
    for (int t : kChunkRowOrder) {
        if (t == 2 && fhrCount < 2) continue;
        if (t == 3 && fhrCount < 3) continue;
        if (t >= 13 && !hasAnalgesia) continue;
        if (t >= 6 && t <= 11 && !hasMaternal) continue;
        types.push_back(t);
    }
    return types;
}

std::vector<TChunkRow> BuildChunkRows(const TChannelSnapshot& snapshot, const std::vector<int>& types) {
    std::vector<TChunkRow> rows;
    rows.reserve(types.size());
    for (int t : types) rows.push_back({t, snapshot.Stored(t)});
    return rows;
}

// Both positions must lie within the ring, as nothing here checks them.
std::string BuildWaveRow(const std::uint8_t* ring, int from, int to) {
    std::string wave;
    const auto* w = reinterpret_cast<const char*>(ring);
    if (from < to) {
        wave.assign(w + from, static_cast<size_t>(to - from));
    } else {
        // The range runs over the ring's end: from 204000 to 300 takes 800 bytes at the end and
        // 300 at the start. Equal positions also come here and give the whole ring.
        wave.assign(w + from, static_cast<size_t>(kWaveBufferSize - from));
        wave.append(w, static_cast<size_t>(to));
    }
    TMemoryStream stream;
    stream.Write(wave.data(), static_cast<int>(wave.size()));
    // The stream's content is replaced by its compressed form, so pointer and size are read only
    // after this call.
    CompressStream(&stream, 1);
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}
