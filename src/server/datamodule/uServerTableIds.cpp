/*
 * Looks up a table's name and key list by its numeric id in one constant table, and cuts a key
 * list into field names. Both lookups share one search and answer an unknown id with an empty
 * string, so a caller gets no null pointer. The strings are literals and stay valid for the whole
 * run. SplitKeyFields works on the list it is handed and does not look at the table.
 */
#include "uServerTableIds.h"

namespace {

struct TTableIdRow {
    std::uint8_t Id;
    const char* Name;
    const char* Keys;
};

// The second key field of id 5 is spelled reprot_sysid in the schema and by the clients.
constexpr TTableIdRow kTableIds[] = {
    {1, "sys_user", "user_name"},
    {2, "sys_role", "sys_id"},
    {3, "sys_role_action", ";role_sysid;action_sysid;"},
    {4, "sys_role_device", ";role_sysid;device_sysid;"},
    {5, "sys_role_report", ";role_sysid;reprot_sysid;"},
    {6, "sys_action", "sys_id"},
    {7, "sys_device", "sys_id"},
    {8, "sys_report", "sys_id"},
    {9, "sys_update_file", "file_name"},
    {10, "patient", "p_id"},
    {11, "document", "doc_id"},
    {12, "document_data", ";doc_id;data_type;order_no;"},
    {13, "sys_id_create", "table_name"},
    {14, "document_warn", ";doc_id;fhr_no;doc_pos_begin;warn_sysid;"},
    {15, "document_bp_list", ";doc_id;doc_pos;"},
    {16, "dic_event", "sys_id"},
    {17, "document_event", ";doc_id;doc_pos;event_sysid;fhr_no;"},
    {18, "document_analyse_event", ";doc_id;doc_pos;event_sysid;fhr_no;"},
    {19, "document_base_analyse", ";doc_id;operator_sysid;analyse_time;"},
    {20, "dic_hospital", "sys_id"},
    {21, "dic_warn", "sys_id"},
    {22, "dic_device_group", "sys_id"},
    {23, "sys_layout_res", ";sys_language;frm_name;ctl_name;"},
    {24, "sys_report_sql", ";rp_sysid;sort_no;"},
    {25, "sys_report_params", ";rp_sysid;name;"},
    {26, "sys_config", "definition"},
    {27, "graph_partogram", "doc_id"},
    {28, "graph_partogram_time", ";doc_id;item_id;"},
    {29, "graph_partogram_point", ";order_id;doc_id;type;"},
    {30, "graph_beouthospital", "doc_id"},
    {31, "graph_beinhospital", "doc_id"},
    {32, "graph_beinhospital_disease", ";doc_id;order_id;"},
    {33, "graph_beinhospital_gestation", ";doc_id;order_id;"},
    {34, "graph_caesareanbirth", "doc_id"},
    {35, "graph_fetus", "doc_id"},
    {36, "graph_childbirth", "doc_id"},
    {37, "doctor", "id"},
    {38, "dispatch", "id"},
    {39, "document_three_analyse", "doc_id"},
    {101, "param_document", ";doc_id;p_id;"},
    {102, "param_data", ";doc_id;data_type;order_no;"},
    {103, "param_bp_list", ";doc_id;local_time;"},
    {104, "param_doc_id", ""},
    {105, "param_p_id", ""},
    {106, "param_dic_warn", ""},
    {107, "param_warn", ";doc_id;doc_pos_begin;warn_sysid;"},
};

// Compares the ids one by one, since they jump from 39 to 101 and a row's index is not its id. Of
// two rows with the same id the first would win, so a new row needs an unused number, at most 255.
const TTableIdRow* FindTableIdRow(std::uint8_t id) {
    for (const TTableIdRow& row : kTableIds)
        if (row.Id == id) return &row;
    return nullptr;
}

}  // namespace

const char* ServerTableName(std::uint8_t tableId) {
    const TTableIdRow* row = FindTableIdRow(tableId);
    return row ? row->Name : "";
}

const char* ServerTableKeyFields(std::uint8_t tableId) {
    const TTableIdRow* row = FindTableIdRow(tableId);
    return row ? row->Keys : "";
}

// Both list forms go through one loop. In ";doc_id;doc_pos;" the leading ";" meets an empty part
// and adds nothing, and each later ";" closes a name, giving doc_id and doc_pos.
std::vector<std::string> SplitKeyFields(const std::string& keyList) {
    std::vector<std::string> names;
    std::string part;
    for (char c : keyList) {
        if (c == ';') {
            if (!part.empty()) names.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    // A single name such as "sys_id" has no ";" to close it and is added here; an empty list gives
    // no names.
    if (!part.empty()) names.push_back(part);
    return names;
}
