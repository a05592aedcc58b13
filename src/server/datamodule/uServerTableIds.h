#pragma once
// The table ids by which clients and server name the database tables, each
// with its key list: one field name, or names each followed by ";" with a ";"
// in front (";doc_id;data_type;order_no;").
#include <cstdint>
#include <string>
#include <vector>

// Empty for an id without a table.
const char* ServerTableName(std::uint8_t tableId);
// Empty for an id without a table and for 104, 105 and 106.
const char* ServerTableKeyFields(std::uint8_t tableId);
// The key list as whole names, in order.
std::vector<std::string> SplitKeyFields(const std::string& keyList);
