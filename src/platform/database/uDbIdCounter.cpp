#include "uDbIdCounter.h"

#include <string>

TDbStatus TakeNewId(TDbConnection& conn, std::string_view tableName, int64_t& id) {
    // LAST_INSERT_ID(expr) keeps the raised value for this connection alone,
    // so the read below cannot see another caller's raise.
    TDbExecInfo info;
    if (TDbStatus st =
            conn.Exec("UPDATE sys_id_create SET max_id = LAST_INSERT_ID(max_id + 1) WHERE table_name = ?",
                      {TDbValue(tableName)}, &info);
        !st)
        return st;
    if (info.AffectedRows != 1)
        return TDbStatus(TDbError::Usage("no id counter for table " + std::string(tableName)));
    TDbRows rows;
    if (TDbStatus st = conn.Query("SELECT LAST_INSERT_ID()", rows); !st) return st;
    if (rows.RowCount() != 1 || rows.Rows[0].empty())
        return TDbStatus(TDbError::Usage("no value from the id counter of " + std::string(tableName)));
    id = rows.Rows[0][0].AsInteger();
    return {};
}
