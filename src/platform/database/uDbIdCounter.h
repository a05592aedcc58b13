#pragma once
// The id counters of the system (table sys_id_create, one row a table): the
// one way every part of the program takes a new id. Raising the counter and
// reading the new value is one step on the server, so two callers never get
// the same id, whatever connection or process they use.
#include <cstdint>
#include <string_view>

#include "uDbConnection.h"

// Raises the counter of tableName by one and gives its new value in id. Fails
// (lasting) when the table has no counter row; id is then left alone.
TDbStatus TakeNewId(TDbConnection& conn, std::string_view tableName, int64_t& id);
