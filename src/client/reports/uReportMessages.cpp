/*
 * Builds the report requests as byte arrays, sends them and unpacks reply rows into datasets. The
 * request builders touch neither pool nor link; Send copies their bytes into a pooled node and
 * hands that node to the link, and LoadReply works on the reply. No state is kept between calls,
 * and standard exceptions from the link or from unpacking end in a warning in the log.
 */
#include "uReportMessages.h"

#include <cstring>
#include <exception>

#include "uClientDataSet.h"
#include "uDataSetStream.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uSocketClient.h"

namespace reportmsg {

QString SlotName(int sortNo) {
    return QStringLiteral("frxDBDataSet%1").arg(sortNo);
}

bool InSlotRange(int sortNo) {
    return sortNo >= 1 && sortNo < kSlots;
}

QString OpenDataFailure() {
    return QStringLiteral("Open Data Failure！");
}

QByteArray TableRequest(std::uint8_t command, int tableId, int flag, int reportId) {
    QByteArray m(10, '\0');
    m[0] = 2;
    m[1] = static_cast<char>(command);
    m[2] = static_cast<char>(kTableLoad);
    m[3] = static_cast<char>(tableId);
    m[4] = static_cast<char>(flag);
    const auto id = static_cast<std::uint32_t>(reportId);
    // Shifting puts the low byte first on any host: id 300 (0x12C) fills bytes 5 to 8 with 2C 01
    // 00 00. Byte 9 keeps the zero from the constructor.
    for (int i = 0; i < 4; ++i) m[5 + i] = static_cast<char>((id >> (8 * i)) & 0xFF);
    return m;
}

QByteArray QueryRequest(std::uint8_t command, int sortNo, const QString& text) {
    QByteArray m(4, '\0');
    m[0] = 2;
    m[1] = static_cast<char>(command);
    m[2] = static_cast<char>(kRunStatement);
    m[3] = static_cast<char>(sortNo);
    // size() counts UTF-16 units, not bytes, hence the doubling: "ab" adds 4 bytes and makes an
    // 8-byte message.
    m.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return m;
}

bool Send(TMemPool* pool, TSocketClient* link, const QByteArray& message, const char* tag) {
    const int command = message.size() > 1 ? static_cast<unsigned char>(message.at(1)) : -1;
    const int sub = message.size() > 2 ? static_cast<unsigned char>(message.at(2)) : -1;
    // Tested before a node is taken, so an oversized request never uses a pool buffer.
    if (message.size() > TSocketClient::kMaxSendPayload) {
        KV_LOG_WARN(tag, "request %d/%d is %lld bytes long, more than the link sends: not sent", command, sub,
                    static_cast<long long>(message.size()));
        return false;
    }
    TMemNodeHandle node = TakeMemNode(pool, static_cast<int>(message.size()));
    if (!node) return false;  // the allocator has told the user
    std::memcpy(node->buffer, message.constData(), static_cast<size_t>(message.size()));
    try {
        return link && link->Send(node.Get());
    } catch (const std::exception& e) {
        KV_LOG_WARN(tag, "request %d/%d not sent: %s", command, sub, e.what());
        return false;
    }
}

void LoadReply(TClientDataSet& dataSet, const MemNode* message, int from, const char* tag) {
    // Closed first so that rows of an earlier reply cannot pass for this one if loading fails.
    dataSet.Close();
    try {
        TMemoryStream stream;
        if (message->use_size > from) stream.Write(message->buffer + from, message->use_size - from);
        // Writing leaves the position at the end, and the loader has to read from the start.
        stream.SetPosition(0);
        LoadFromPackedStream(dataSet, stream);
    } catch (const std::exception& e) {
        KV_LOG_WARN(tag, "%s not loaded: %s", dataSet.Name().toUtf8().constData(), e.what());
    }
}

}  // namespace reportmsg
