#pragma once
// The data module as the monitor link sees it: selects into a bed
// document's datasets and the document information records of the units.
#include "uDocumentInfoExchange.h"
#include "uMonitorLinkOwner.h"
#include "uServerDataModule.h"

class TMonitorDataModule : public IMonitorDataModule {
public:
    TMonitorDataModule(TServerDataModule& module, TDocumentInfoExchange& info)
        : m_Module(module), m_Info(info) {}

    bool CreateCdsBySql(const std::string& sql, TClientDataSet* dataSet) override {
        return dataSet && static_cast<bool>(m_Module.CreateCdsBySql(sql, {}, *dataSet));
    }
    void ReceiveDocumentInfoFromMachine(const MemNode* message) override {
        m_Info.ReceiveDocumentInfoFromMachine(message);
    }
    void ReceiveDocumentEventFromMachine(const MemNode* message) override {
        m_Info.ReceiveDocumentEventFromMachine(message);
    }

private:
    TServerDataModule& m_Module;
    TDocumentInfoExchange& m_Info;
};
