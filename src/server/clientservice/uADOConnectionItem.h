#pragma once
// One pooled connection and whether a caller holds it.
#include <memory>

#include "uDbConnection.h"

class TADOConnectionCollect;

class TADOConnectionItem {
public:
    // A new item with its connection opened from the owner's settings; none
    // when the connection cannot be opened (why tells).
    static std::unique_ptr<TADOConnectionItem> Create(TADOConnectionCollect* owner, TDbStatus& why);

    bool InUse() const { return m_InUse; }
    void SetInUse(bool inUse) { m_InUse = inUse; }
    TDbConnection& Connection() { return m_Connection; }
    TADOConnectionCollect* Owner() const { return m_Owner; }

private:
    TADOConnectionItem(TADOConnectionCollect* owner, const TDbSettings& settings)
        : m_Connection(settings), m_Owner(owner) {}

    bool m_InUse = false;  // guarded by the owner's lock
    TDbConnection m_Connection;
    TADOConnectionCollect* m_Owner;
};
