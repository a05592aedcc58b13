#pragma once
// The data module as the monitor link sees it: the alarm table's columns and
// the document information records of the units.
//
// Threads: LoadAlarmColumns runs on the starting thread before the monitor
// listener opens; the packet thread only reads what it kept, so the columns
// need no lock.
#include "uClientDataSet.h"
#include "uDocumentInfoExchange.h"
#include "uMonitorLinkOwner.h"
#include "uServerDataModule.h"

class TMonitorDataModule : public IMonitorDataModule {
public:
    TMonitorDataModule(TServerDataModule& module, TDocumentInfoExchange& info)
        : m_Module(module), m_Info(info) {}

    // Reads the alarm table's columns. After a failure the alarm datasets
    // that nothing else opens stay closed.
    TDbStatus LoadAlarmColumns();

    [[nodiscard]] bool OpenEmptyAlarmDataSet(TClientDataSet* dataSet) override;
    void ReceiveDocumentInfoFromMachine(const MemNode* message) override {
        m_Info.ReceiveDocumentInfoFromMachine(message);
    }
    void ReceiveDocumentEventFromMachine(const MemNode* message) override {
        m_Info.ReceiveDocumentEventFromMachine(message);
    }

private:
    TServerDataModule& m_Module;
    TDocumentInfoExchange& m_Info;
    TFieldDefs m_AlarmColumns;  // empty until LoadAlarmColumns succeeded
};
