#pragma once

class CellClient;

// Events of the TCP server framework; the concrete server implements them.
class INetEvent {
public:
    virtual ~INetEvent() = default;
    // A connection was accepted and given to a cell (accept thread, cell locks held).
    virtual void OnNetJoin(CellClient* client) = 0;
    // A connection ended (cell thread, map lock held); the object is deleted right after.
    virtual void OnNetLeave(CellClient* client) = 0;
    // Bytes were received into the client's receive ring (cell thread, no framework lock).
    virtual void OnNetMsg(CellClient* client, int cellIndex) = 0;
    // After OnNetLeave, its socket closed and out of the cell (cell thread, no
    // framework lock): true when the sink still uses the object and deletes it
    // itself later; the cell deletes it otherwise.
    virtual bool OnNetRelease(CellClient* client) { return false; }
};
