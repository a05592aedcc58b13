#pragma once
// What the monitor's document transfer needs above the link: the document
// row's start, the chunk store and the record switch of the bed commands.
#include "uDocumentTransfer.h"

class TBedCommands;
class TServerDataModule;

class TEngineTransferLinks : public IDocumentTransferLinks {
public:
    TEngineTransferLinks(TServerDataModule& module, TBedCommands& commands);

    bool DocumentHappenTime(const QString& docId, QDateTime& happen) override;
    void SaveChunk(TBedDocument& doc, int start, int count) override;
    void RewriteTransferred(TBedDocument& doc, int count) override;
    void StopRecordForTransfer(int bed) override;
    void StartRecordForTransfer(int bed, const QDateTime& start) override;

private:
    TServerDataModule& m_Module;
    TBedCommands& m_Commands;
};
