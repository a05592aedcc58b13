#pragma once
// The packed dataset stream in which tables travel between server and
// clients: the data packet's length as u32 little-endian, then the packet as
// one zlib stream.

#include <cstdint>

#include "uClientDataSet.h"

class TMemoryStream;

// Replaces the stream's content by the packed data packet of the dataset,
// position 0. Never empty: a data packet always carries its fields.
void SaveToPackedStream(const TClientDataSet& dataSet, TMemoryStream& stream,
                        TDataPacketFormat format = dfXMLUTF8, std::uint8_t level = 1);
// Reads either form of data packet from a packed stream; the stream is left
// as it is. Raises EDataSetError (a damaged body, a wrong size prefix, a bad
// packet) and then leaves the dataset as it was.
void LoadFromPackedStream(TClientDataSet& dataSet, const TMemoryStream& stream);
