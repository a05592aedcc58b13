#pragma once
// The list of pooled connections. Connections are handed out in turn; when
// all are busy the list grows by one; it never shrinks while the server runs.
#include <list>
#include <memory>
#include <mutex>

#include "uADOConnectionItem.h"

class TADOConnectionPool;

class TADOConnectionCollect {
public:
    static constexpr int kInitialConnections = 5;

    explicit TADOConnectionCollect(TADOConnectionPool* owner) : m_Owner(owner) {}
    ~TADOConnectionCollect();
    TADOConnectionCollect(const TADOConnectionCollect&) = delete;
    TADOConnectionCollect& operator=(const TADOConnectionCollect&) = delete;

    TADOConnectionPool* Owner() const { return m_Owner; }

    // A connection reserved for the caller, opened again when it was lost;
    // null when none can be had (why tells).
    TDbConnection* GetConnection(TDbStatus* why = nullptr);
    // Gives a connection back. One the pool never handed out changes nothing.
    void FreeConnection(TDbConnection* connection);

    // Pooled connections and how many of them are held now.
    int Count() const;
    int InUseCount() const;

private:
    TADOConnectionPool* m_Owner;
    int m_Limit = -1;           // -1: no limit
    mutable std::mutex m_Lock;  // guards the list, the position and every in-use flag
    std::list<std::unique_ptr<TADOConnectionItem>> m_Items;
    std::list<std::unique_ptr<TADOConnectionItem>>::iterator m_Position{};  // last handed out or passed over
};
