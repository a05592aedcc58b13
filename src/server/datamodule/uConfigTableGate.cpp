/*
 * Answers from one fixed table which configuration command may load, save or number which table,
 * and which requests need the administrator's right. The questions are separate: a caller has to
 * ask both whether a command serves the table and whether it needs the right. Unknown commands are
 * served nothing.
 */
#include "uConfigTableGate.h"

#include <algorithm>
#include <initializer_list>

namespace {

struct TConfigTableRule {
    TClientCommand Command;
    std::initializer_list<std::uint8_t> Loads;
    std::initializer_list<std::uint8_t> Writes;  // saves and new ids
};

using C = TClientCommand;

// Loads can be wider than Writes: MaintainDevice reads tables 7 and 22 but writes only 7. A table
// missing from a list is refused for that command.
const TConfigTableRule kRules[] = {
    {C::UserManager, {1, 2, 3, 4, 6, 7, 20, 22, 37}, {1, 2, 3, 4, 20}},
    {C::FetalAlarmConfig, {21}, {21}},
    {C::FetalEventConfig, {16}, {16}},
    {C::FetalMonitorConfig, {26}, {26}},
    {C::MaintainAction, {6}, {6}},
    {C::MaintainDevice, {7, 22}, {7}},
    {C::MaintainGroup, {22}, {22}},
};

const TConfigTableRule* RuleOf(std::uint8_t command) {
    for (const TConfigTableRule& rule : kRules)
        if (ProtocolByte(rule.Command) == command) return &rule;
    return nullptr;
}

bool Holds(std::initializer_list<std::uint8_t> ids, std::uint8_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

bool IsConfigTableCommand(std::uint8_t command) { return RuleOf(command) != nullptr; }

bool ConfigCommandServes(std::uint8_t command, TTableSub operation, std::uint8_t tableId) {
    const TConfigTableRule* rule = RuleOf(command);
    if (!rule) return false;
    switch (operation) {
        case TTableSub::Get:
            return Holds(rule->Loads, tableId);
        case TTableSub::Save:
        case TTableSub::NewId:
            return Holds(rule->Writes, tableId);
    }
    // Reached by an operation value outside the cases above, which is refused.
    return false;
}

bool ConfigCommandNeedsUserManager(std::uint8_t command, TTableSub operation) {
    if (command == ProtocolByte(C::UserManager)) return true;
    // Loading the actions needs no administrator's right, while saving them or asking for a new id
    // does.
    if (command == ProtocolByte(C::MaintainAction)) return operation != TTableSub::Get;
    return false;
}

bool IsRightsTable(std::uint8_t tableId) { return (tableId >= 1 && tableId <= 4) || tableId == 6; }

bool IsReportTable(std::uint8_t tableId) { return tableId == 8 || tableId == 24 || tableId == 25; }
