#pragma once
// Results read into client datasets, and dataset values bound to statements.
#include <string_view>
#include <vector>

#include "uClientDataSet.h"
#include "uDbConnection.h"

// Runs a select and makes dataset hold its fields and rows, with the first
// row current and no change log. A failed select leaves the dataset as it was.
TDbStatus QueryDataSet(TDbConnection& conn, std::string_view sql, const std::vector<TDbValue>& params,
                       TClientDataSet& dataset);
inline TDbStatus QueryDataSet(TDbConnection& conn, std::string_view sql, TClientDataSet& dataset) {
    return QueryDataSet(conn, sql, {}, dataset);
}
// Replaces the dataset's fields and rows by those of a result.
void RowsToDataSet(const TDbRows& rows, TClientDataSet& dataset);

// A dataset date-time as a statement value.
TDbValue DbValueFromDateTime(TDateTime value);
// The current row's field as a statement value (null stays null).
TDbValue DbValueFromField(const TField& field);
