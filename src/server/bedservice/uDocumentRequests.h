#pragma once
// The data module's requests on one monitoring record. Document requests
// (command 3) name a bed and work on that bed's document: a get answers from
// the document's datasets (reloaded first where the table calls for it), a
// save refreshes the document and tells every client. Monitoring window
// requests (command 9) come from a window that shows a stored record: they
// read fresh from the database and only write the change set.
//
// Every dataset of a bed document is read and written under the document's
// lock; statements bind every value.
#include <cstdint>
#include <functional>
#include <string>

#include "uBedServiceLinks.h"

class CellClient;
class TClientDataSet;
class TServerDataModule;
class TSocketServerClient;
struct MemNode;

class TDocumentRequests {
public:
    TDocumentRequests(TServerDataModule* module, TBedLookup beds);

    void SetSocketServerClient(TSocketServerClient* server) { m_Server = server; }
    // The two senders of the document information to a bed's unit, in the
    // order they are called after a save (absent until they are built).
    void SetUnitInfoSenders(std::function<void(int bed)> toMachine, std::function<void(int bed)> to615Q) {
        m_InfoToMachine = std::move(toMachine);
        m_InfoTo615Q = std::move(to615Q);
    }
    // Sends the first newly inserted event of a saved change set to the bed's unit.
    void SetEventToUnitSender(std::function<void(int bed, const TClientDataSet& changeSet)> sender) {
        m_EventToUnit = std::move(sender);
    }

    // Registers commands 3/1-3 and 9/1-2 with the data module.
    void Register();

    void DoDocumentGet(CellClient* client, MemNode* message);
    void DoDocumentPatientGet(CellClient* client, int bed);
    void DoDocumentSave(CellClient* client, MemNode* message);
    // Broadcast of the patient (10) or document (11) dataset of a bed; with
    // toUnit also the document information to the bed's unit.
    void DoAfterDocumentSave(int bed, int tableId, bool toUnit);
    void DoDocumentNewID(CellClient* client, MemNode* message);
    void DoMonitorDataGet(CellClient* client, MemNode* message);
    void DoMonitorDataSave(CellClient* client, MemNode* message);
    // [2, 3, 1, bed, the dataset's tag] + packed stream to every client; the
    // dataset is one of the bed document's (taken under its lock).
    void SendCdsToAllClient(int bed, TClientDataSet* dataSet);

    TServerDataModule* DataModule() const { return m_Module; }

private:
    TBedDocument* Bed(int bed) const;
    // Header bytes + stream in one pool buffer, to one client or (client null) to all.
    [[nodiscard]] bool SendStream(CellClient* client, const unsigned char* header, int headerLength,
                                  const void* stream, int streamLength, bool toAll);

    TServerDataModule* m_Module;
    TBedLookup m_Beds;
    TSocketServerClient* m_Server = nullptr;
    std::function<void(int)> m_InfoToMachine, m_InfoTo615Q;
    std::function<void(int, const TClientDataSet&)> m_EventToUnit;
};
