/*
 * Packs a dataset's data packet for transport and unpacks it again, checking the announced length
 * against what came out before the dataset is loaded.
 */
#include "uDataSetStream.h"

#include "uCommon.h"
#include "uMemoryStream.h"

void SaveToPackedStream(const TClientDataSet& dataSet, TMemoryStream& stream, TDataPacketFormat format,
                        std::uint8_t level) {
    stream.Clear();
    dataSet.SaveToStream(stream, format);
    CompressStream(&stream, level);
}

void LoadFromPackedStream(TClientDataSet& dataSet, const TMemoryStream& stream) {
    if (stream.Size() < 4)
        throw EDataSetError(QStringLiteral("Packed dataset stream shorter than its size prefix"));
    const unsigned char* p = stream.Memory();
    // Each byte is widened to 32 bits before its shift, so the result does not depend on the
    // host's byte order: 10 02 00 00 hex gives 0x210, that is 528 bytes.
    const std::uint32_t expected = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 |
                                   static_cast<std::uint32_t>(p[3]) << 24;
    // DecompressStream works in place, so it gets a copy and the caller's const stream keeps its
    // bytes.
    TMemoryStream unpacked;
    unpacked.Bytes() = stream.Bytes();
    try {
        DecompressStream(&unpacked);
    } catch (const EStreamPackError& e) {
        throw EDataSetError(QStringLiteral("Packed dataset stream cannot be unpacked: %1").arg(e.what()));
    }
    // A missing buffer leaves the packed bytes in place.
    if (static_cast<std::uint64_t>(unpacked.Size()) != expected)
        throw EDataSetError(
            QStringLiteral("Packed dataset stream cannot be unpacked: %1 bytes expected, %2 found")
                .arg(expected)
                .arg(unpacked.Size()));
    dataSet.LoadFromStream(unpacked);
}
