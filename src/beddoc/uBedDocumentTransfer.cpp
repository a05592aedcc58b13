// The transfer state of a record fetched from the bed's monitor. The packet
// thread walks it while the re-request thread may reset it, so every access
// takes the dataset lock, for that access alone.
#include <utility>

#include "uBedDocument.h"
#include "uCritSec.h"

int TBedDocument::CurOffset() const {
    KV_AUTOLOCK(m_DataLock.get());
    return m_curOffset;
}

void TBedDocument::SetCurOffset(int offset) {
    KV_AUTOLOCK(m_DataLock.get());
    m_curOffset = offset;
}

int TBedDocument::SendToClientLen() const {
    KV_AUTOLOCK(m_DataLock.get());
    return m_sendToClientLen;
}

// Only asks; the answer may be outdated once the lock is released. A caller that acts on it once
// per type should use MarkTransferDone.
bool TBedDocument::TransferDone(int type) {
    KV_AUTOLOCK(m_DataLock.get());
    return DONE_CMP_LIST.count(type) != 0;
}

// Tests and marks in one hold of the lock: insert reports true only when the type was not there
// yet, so of two racing threads just one gets true.
bool TBedDocument::MarkTransferDone(int type) {
    KV_AUTOLOCK(m_DataLock.get());
    return DONE_CMP_LIST.insert(type).second;
}

// Type 5 in DONE_CMP_LIST is the gate. While it is there, a call returns false and stores nothing,
// even for a suffix not seen before.
bool TBedDocument::AddTransferFile(const std::string& suffix, const PARAM_INFO& params) {
    KV_AUTOLOCK(m_DataLock.get());
    if (!DONE_CMP_LIST.insert(5).second) return false;
    FILE_INFO[suffix] = params;
    return true;
}

// On false, params is left as the caller passed it.
bool TBedDocument::TransferParams(const std::string& suffix, PARAM_INFO& params) {
    KV_AUTOLOCK(m_DataLock.get());
    auto it = FILE_INFO.find(suffix);
    if (it == FILE_INFO.end()) return false;
    params = it->second;
    return true;
}

// Returns a copy, so the caller can walk it without the lock while other threads change FILE_INFO.
std::map<std::string, PARAM_INFO> TBedDocument::TransferFiles() {
    KV_AUTOLOCK(m_DataLock.get());
    return FILE_INFO;
}

// DONE_CMP_LIST is left alone, so types marked as done stay done.
void TBedDocument::EndTransferFiles() {
    KV_AUTOLOCK(m_DataLock.get());
    DATA_INFO_MAP.clear();
    FILE_INFO.clear();
}

// Both values change in one hold of the lock, so no other writer can get in between.
void TBedDocument::SetTransferFile(int offset, int fileLength) {
    KV_AUTOLOCK(m_DataLock.get());
    m_curOffset = offset;
    m_curFileLength = fileLength;
}

int TBedDocument::TransferFileLength() {
    KV_AUTOLOCK(m_DataLock.get());
    return m_curFileLength;
}

int TBedDocument::CurFileType() {
    KV_AUTOLOCK(m_DataLock.get());
    return m_curFileType;
}

void TBedDocument::SetCurFileType(int type) {
    KV_AUTOLOCK(m_DataLock.get());
    m_curFileType = type;
}

int TBedDocument::CurBlockNo() {
    KV_AUTOLOCK(m_DataLock.get());
    return m_curBlockNo;
}

void TBedDocument::SetCurBlockNo(int block) {
    KV_AUTOLOCK(m_DataLock.get());
    m_curBlockNo = block;
}

// A chunk that arrives again under the same dataNo replaces the earlier one instead of adding to
// it.
void TBedDocument::PutTransferChunk(int dataNo, DATA_FATAL_INFO chunk) {
    KV_AUTOLOCK(m_DataLock.get());
    DATA_INFO_MAP[dataNo] = std::move(chunk);
}

// Gives number and length of each chunk; the chunk contents are not copied.
std::vector<std::pair<int, int>> TBedDocument::TransferChunks() {
    KV_AUTOLOCK(m_DataLock.get());
    std::vector<std::pair<int, int>> out;
    out.reserve(DATA_INFO_MAP.size());
    for (const auto& [no, info] : DATA_INFO_MAP) out.emplace_back(no, info.dataLen);
    return out;
}

void TBedDocument::ClearTransferChunks() {
    KV_AUTOLOCK(m_DataLock.get());
    DATA_INFO_MAP.clear();
}

// Adds in one hold of the lock. With CurOffset followed by SetCurOffset, a reset landing between
// the two would be overwritten.
void TBedDocument::AdvanceCurOffset(int points) {
    KV_AUTOLOCK(m_DataLock.get());
    m_curOffset += points;
}
