#pragma once
// Results of the database layer as client datasets: the rows of a select,
// with the table's field structure (a select "where 1=2" gives an empty
// dataset with the fields).
#include <string_view>
#include <vector>

#include "uDbConnection.h"

class TClientDataSet;

// Replaces the dataset's fields and rows by those of rows; its change log
// starts empty. Raises EDataSetError for a value the field cannot take.
void FillDataSetFromRows(const TDbRows& rows, TClientDataSet& dataSet);
// Runs the select (values bound) and fills the dataset; on failure the
// dataset keeps its content.
TDbStatus OpenDataSetBySql(TDbConnection& conn, std::string_view sql, const std::vector<TDbValue>& params,
                           TClientDataSet& dataSet);
