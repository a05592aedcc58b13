// Requests of a client's monitoring window that shows a stored record: fresh
// datasets straight from the database and change sets written as they come.
// No bed document is touched.
#include <array>
#include <cstring>
#include <exception>
#include <memory>

#include "CellClient.h"
#include "uClientRequestPool.h"
#include "uConfigTableGate.h"
#include "uDocumentRequests.h"
#include "uLog.h"
#include "uLogLimiter.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uServerDataModule.h"

namespace {

struct TMonitorGetTable {
    std::uint8_t TableId;
    const char* Sql;  // the key binds to its "?"
};

// Table 13 is the id counter and is built apart.
const TMonitorGetTable kMonitorGetTables[] = {
    {10, "SELECT * FROM patient WHERE p_id = ?"},
    {11, "SELECT * FROM document WHERE doc_id = ?"},
    {12, "SELECT * FROM document_data WHERE doc_id = ? AND data_type <= 5 ORDER BY data_type, order_no"},
    {14, "SELECT * FROM document_warn WHERE doc_id = ? ORDER BY begin_time DESC"},
    {15, "SELECT * FROM document_bp_list WHERE doc_id = ?"},
    {16, "SELECT * FROM dic_event WHERE sys_id > 100"},
    {17, "SELECT * FROM document_event WHERE doc_id = ? ORDER BY doc_pos DESC"},
    {18, "SELECT * FROM document_analyse_event WHERE doc_id = ?"},
    {19, "SELECT * FROM document_base_analyse WHERE deleted = 0 AND doc_id = ?"},
    {30, "SELECT * FROM graph_beouthospital WHERE doc_id = ?"},
    {31, "SELECT * FROM graph_beinhospital WHERE doc_id = ?"},
    {32, "SELECT * FROM graph_beinhospital_disease WHERE doc_id = ?"},
    {33, "SELECT * FROM graph_beinhospital_gestation WHERE doc_id = ?"},
    {34, "SELECT * FROM graph_caesareanbirth WHERE doc_id = ?"},
    {35, "SELECT * FROM graph_fetus WHERE doc_id = ?"},
    {36, "SELECT * FROM graph_childbirth WHERE doc_id = ?"},
    {38, "SELECT * FROM dispatch WHERE doc_id = ?"},
};

const TMonitorGetTable* MonitorGetTableOf(std::uint8_t tableId) {
    for (const TMonitorGetTable& t : kMonitorGetTables)
        if (t.TableId == tableId) return &t;
    return nullptr;
}

}  // namespace

void TDocumentRequests::DoMonitorDataGet(CellClient* client, MemNode* m) {
    if (m->use_size < 9) return;
    const std::uint8_t tableId = m->buffer[4];
    const std::int32_t key =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(m->buffer[5]) | (m->buffer[6] << 8) |
                                  (m->buffer[7] << 16) | (static_cast<std::uint32_t>(m->buffer[8]) << 24));
    std::string sql;
    std::vector<TDbValue> params;
    if (tableId == 13) {
        // The key names a table whose counter moves by one on every request.
        const std::string name =
            key >= 0 && key <= 255 ? m_Module->GetTableName(static_cast<std::uint8_t>(key)) : std::string();
        if (IsRightsTable(static_cast<std::uint8_t>(key))) {
            KV_LOG_WARN_LIMITED(client ? client->GetIP() : "", "rights table refused",
                                "TServerDataModule::DoMonitorDataGet",
                                "counter of table %d not raised: not through its own command", key);
        } else if (!name.empty()) {
            std::int64_t id = 0;
            if (TDbStatus st = m_Module->DataBasePool().TakeNewId(name, id); !st)
                KV_LOG_ERROR("TServerDataModule::DoMonitorDataGet", "counter of %s not raised: %s",
                             name.c_str(), st.Describe().c_str());
        }
        sql = "SELECT * FROM sys_id_create WHERE table_name = ?";
        params.emplace_back(name);
    } else {
        const TMonitorGetTable* table = MonitorGetTableOf(tableId);
        if (!table) return;
        sql = table->Sql;
        if (tableId == 10 && key == 0)
            params.emplace_back("1000");  // the placeholder patient
        else if (tableId != 16)
            params.emplace_back(std::to_string(key));
    }
    TMemoryStream stream;
    try {
        // A failed select answers with the header alone.
        if (!m_Module->CreateCompressStreamBySql(sql, params, stream)) stream.Clear();
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TServerDataModule::DoMonitorDataGet", "%s", e.what());
        stream.Clear();
    }
    const std::array<unsigned char, 5> header = {m->buffer[0], m->buffer[1], m->buffer[2], m->buffer[3],
                                                 tableId};
    // A short pause before the reply, as the client expects; no thread waits for it.
    auto packed = std::make_shared<TMemoryStream>(std::move(stream));
    auto send = [this, client, header, packed] {
        (void)SendStream(client, header.data(), 5, packed->Memory(), static_cast<int>(packed->Size()),
                         false);  // a reply not sent is logged there
    };
    if (!TClientRequestPool::DeferCurrent(5, send)) send();
}

void TDocumentRequests::DoMonitorDataSave(CellClient* client, MemNode* m) {
    if (m->use_size <= 5) return;  // no change set
    const std::uint8_t tableId = m->buffer[4];
    unsigned char result = 0;
    try {
        TMemoryStream stream;
        if (m_Module->ReadCompressedStream(stream, m->buffer + 5, m->use_size - 5) &&
            m_Module->UpdateClientTableData(client, tableId, stream))
            result = 1;
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TServerDataModule::DoMonitorDataSave", "%s", e.what());
    }
    const unsigned char reply[6] = {m->buffer[0], m->buffer[1], m->buffer[2], m->buffer[3], tableId, result};
    (void)SendStream(client, reply, 6, nullptr, 0, false);  // a reply not sent is logged there
}
