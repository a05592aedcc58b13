#pragma once
// What each configuration command may do to which table, and which of its
// requests need the administrator's right. The settings forms of the client
// each edit their own tables through their own command; the tables of users,
// roles, rights and actions change through no other way.
#include <cstdint>

#include "uClientProtocol.h"

// The action whose right lets a role administer users, roles and actions
// (sys_action.sys_id of actUserManager).
inline constexpr int kUserManagerActionSysId = 104;

// Commands 5 and 12 to 17.
bool IsConfigTableCommand(std::uint8_t command);
// Whether the configuration command serves the operation on the table.
bool ConfigCommandServes(std::uint8_t command, TTableSub operation, std::uint8_t tableId);
// Whether the operation of the configuration command needs the right to
// kUserManagerActionSysId (a logged-in session is needed by every request).
bool ConfigCommandNeedsUserManager(std::uint8_t command, TTableSub operation);
// Users, roles, their rights and the actions (tables 1 to 4 and 6): saved and
// numbered only through the configuration commands that own them.
bool IsRightsTable(std::uint8_t tableId);

// The action whose right lets a role write the user-defined reports
// (sys_action.sys_id of actReportManager): their statements run on every client.
inline constexpr int kReportManagerActionSysId = 109;
// The user-defined reports, their statements and parameters (tables 8, 24
// and 25): saved only through the report maintenance command, behind its right.
bool IsReportTable(std::uint8_t tableId);
// Tables that change sets reach only through their own gated command.
inline bool IsGuardedTable(std::uint8_t tableId) { return IsRightsTable(tableId) || IsReportTable(tableId); }
