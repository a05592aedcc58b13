#pragma once
// Where the client processor hands the data requests (everything that is not
// its own: queries, dataset saves, documents); the data module implements it.
// Called on the cell threads.
class CellClient;
struct MemNode;

class IClientDataReceiver {
public:
    virtual ~IClientDataReceiver() = default;
    // One whole request; it lives in the socket server's buffer during the call only.
    virtual void ReceiveClientData(CellClient* client, MemNode* message) = 0;
};
