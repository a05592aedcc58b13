// User-defined reports: the report list and a report with its template, its
// statements and parameters, their saves, and the statement texts that
// report authors and the report runner send. Those texts are the reports'
// purpose and run as they come, on the read-only account alone.
#include <exception>
#include <string>

#include "CellClient.h"
#include "uClientSessions.h"
#include "uConfigTableGate.h"
#include "uLog.h"
#include "uLogLimiter.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uServerDataModule.h"

namespace {

constexpr std::uint8_t kReportTableId = 8;

std::int32_t ReportQueriesReadInt32(const unsigned char* p) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

}  // namespace

void TServerDataModule::DoReportTableGet(CellClient* client, MemNode* m) {
    if (m->use_size < 9) return;
    const std::uint8_t tableId = m->buffer[3];
    const std::uint8_t flag = m->buffer[4];
    const std::int32_t key = ReportQueriesReadInt32(m->buffer + 5);
    std::string sql;
    std::vector<TDbValue> params;
    if (tableId == kReportTableId && flag == 0) {
        sql = "SELECT sys_id, out_id, `name` FROM sys_report ORDER BY sys_id";
    } else if (tableId == kReportTableId) {
        sql = "SELECT * FROM sys_report WHERE sys_id = ?";
        params.emplace_back(key);
    } else {
        const std::string name = GetTableName(tableId);
        if (name.empty()) return;
        sql = "SELECT * FROM `" + name + "` WHERE rp_sysid = ?";
        params.emplace_back(key);
    }
    try {
        ReplySelect(client, m->buffer, 5, *m_DbPool, sql, params);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TServerDataModule::DoReportTableGet", "%s", e.what());
    }
}

void TServerDataModule::DoReportTableSave(CellClient* client, MemNode* m) {
    if (m->use_size < 4) return;
    const std::uint8_t tableId = m->buffer[3];
    const char* why = nullptr;
    if (!IsReportTable(tableId))
        why = "not a report table";
    else if (!m_Sessions || !m_Sessions->HasRight(client, kReportManagerActionSysId))
        why = "no right to maintain reports";
    if (why) {
        std::string user = m_Sessions ? m_Sessions->Get(client).UserName : std::string();
        for (char& ch : user)  // a name cannot forge log lines
            if (static_cast<unsigned char>(ch) < 0x20) ch = '?';
        KV_LOG_WARN_LIMITED(client ? client->GetIP() : "", "report save refused", "TServerDataModule::DoReportTableSave",
                            "save %d/2 of table %d of user \"%s\" from %s refused: %s", m->buffer[1], tableId,
                            user.c_str(), client ? client->GetIP() : "", why);
        RefuseSave(client, m);
        return;
    }
    DoClientTableSave(client, m, true);
}

void TServerDataModule::DoReportQueryRun(CellClient* client, MemNode* m) {
    static const char* const kTag = "TServerDataModule::DoReportQueryRun";
    if (m->use_size < 4) return;
    const std::string text = ClientTextToUtf8(m->buffer + 4, m->use_size - 4);
    // The text may hold a patient's values: its length only above TRACE.
    KV_LOG_DEBUG(kTag, "statement %d of command %d (%zu bytes)", m->buffer[3], m->buffer[1], text.size());
    KV_LOG_TRACE(kTag, "%s", text.c_str());
    if (!m_ReadPool) {
        KV_LOG_ERROR(kTag, "no read-only database account: statement refused");
        TMemoryStream empty;
        EmptyTableStream(empty);
        (void)SendReply(client, m->buffer, 4, &empty);  // a reply not sent is logged there
        return;
    }
    try {
        ReplySelect(client, m->buffer, 4, *m_ReadPool, text, {});
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kTag, "%s", e.what());
    }
}
