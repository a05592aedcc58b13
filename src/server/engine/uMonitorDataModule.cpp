/*
 * Keeps the alarm table's column definitions and builds empty in-memory datasets from them.
 */
#include "uMonitorDataModule.h"

TDbStatus TMonitorDataModule::LoadAlarmColumns() {
    TClientDataSet columns;
    // 1=2 matches no row, so the query brings back the columns alone.
    const TDbStatus st = m_Module.CreateCdsBySql("select * from document_warn where 1=2", {}, columns);
    if (st) m_AlarmColumns = columns.FieldDefs();
    return st;
}

bool TMonitorDataModule::OpenEmptyAlarmDataSet(TClientDataSet* dataSet) {
    if (!dataSet || m_AlarmColumns.Count() == 0) return false;
    dataSet->Close();
    dataSet->FieldDefs() = m_AlarmColumns;
    dataSet->CreateDataSet();
    return true;
}
