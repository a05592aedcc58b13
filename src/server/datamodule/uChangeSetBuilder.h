#pragma once
// The fixed statements of the change writer for patient, document,
// document_warn, document_event, document_analyse_event,
// document_base_analyse and document_three_analyse: their column lists and
// value kinds. Rows these lists do not cover go through the generic resolver.
#include <cstdint>
#include <string>
#include <vector>

#include "uDbConnection.h"

class TClientDataSet;

enum class TBuildKind { Text, Integer, IntText, DateTime, Blob, Null };

struct TBuildColumn {
    const char* Name;
    TBuildKind Kind;
};

struct TBuildTable {
    std::uint8_t Id;
    const char* Table;
    std::vector<TBuildColumn> Update;     // empty: modified rows go generic
    std::vector<const char*> UpdateKeys;  // the old values that select the row
    std::vector<TBuildColumn> Insert;
};

// The builder's table for the id, or null.
const TBuildTable* FindBuildTable(std::uint8_t tableId);

// Runs the UPDATE of a modified row (the dataset's current row) selected by
// the old key values. Writes the changed columns of the list, a field set to
// null as NULL; no changed column: nothing runs, the row is done.
TDbStatus BuildAndRunUpdate(TDbConnection& conn, const TBuildTable& table, TClientDataSet& changeSet,
                            const std::vector<std::string>& oldKeys);
// Runs the INSERT of an inserted row; a field the list needs that the set
// lacks is a lasting failure.
TDbStatus BuildAndRunInsert(TDbConnection& conn, const TBuildTable& table, TClientDataSet& changeSet);
