/*
 * Hands out pooled database connections in turn and takes them back. A caller owns a connection
 * while its item's in-use flag is set; the flag changes only under m_Lock, but the connection
 * itself is used without it. Items leave the list only in the destructor, so a pointer handed out
 * stays valid until then and no longer.
 */
#include "uADOConnectionCollect.h"

#include <cstdio>

#include "uLog.h"

TADOConnectionCollect::~TADOConnectionCollect() {
    std::lock_guard g(m_Lock);
    m_Items.clear();
}

TDbConnection* TADOConnectionCollect::GetConnection(TDbStatus* why) {
    static const char* const kTag = "TADOConnectionCollect::GetConnection";
    TDbStatus status;
    TADOConnectionItem* taken = nullptr;
    {
        std::lock_guard g(m_Lock);
        if (m_Items.empty()) {
            // The first failure ends the filling and this call. If the third of five cannot be
            // opened, two stay in the list, the caller gets null, and the next call works with
            // those two.
            for (int i = 0; i < kInitialConnections && status; ++i) {
                if (auto item = TADOConnectionItem::Create(this, status)) m_Items.push_back(std::move(item));
            }
            if (!m_Items.empty()) m_Position = m_Items.begin();
        }
        if (status) {
            // Advance before the test: calls in a row go round the list.
            for (size_t n = 0; n < m_Items.size(); ++n) {
                // With five items and the position on the first, the second is tested first and
                // the first last.
                if (++m_Position == m_Items.end()) m_Position = m_Items.begin();
                if (!(*m_Position)->InUse()) {
                    taken = m_Position->get();
                    break;
                }
            }
            if (!taken) {
                if (m_Limit != -1 && static_cast<int>(m_Items.size()) >= m_Limit) {
                    status = TDbStatus(TDbError::Usage("err70:连接受限，请稍后."));
                } else if (auto item = TADOConnectionItem::Create(this, status)) {
                    // List iterators survive an insertion, so m_Position stays where it was and
                    // the new item gets its turn after the next wrap.
                    m_Items.push_front(std::move(item));
                    taken = m_Items.front().get();
                }
            }
            // Set before the lock is released, or another caller could take the same item during
            // the reopening below.
            if (taken) taken->SetInUse(true);
        }
    }
    // A connection the database dropped is opened again outside the lock; the
    // item is already reserved for this caller.
    if (taken && !taken->Connection().Connected()) {
        status = taken->Connection().Open();
        if (!status) {
            std::lock_guard g(m_Lock);
            // The item stays in the list, free again, and a later call may try to reopen it.
            taken->SetInUse(false);
            taken = nullptr;
        }
    }
    if (!taken) {
        KV_LOG(LOG_ERROR, kTag, "no database connection: %s", status.Describe().c_str());
        if (why) *why = status;
        return nullptr;
    }
    if (why) *why = TDbStatus();
    return &taken->Connection();
}

void TADOConnectionCollect::FreeConnection(TDbConnection* connection) {
    static const char* const kTag = "TADOConnectionCollect::FreeConnection";
    // Two lines for every statement of the server: kept below the default
    // level so that the log stays readable.
    KV_LOG(LOG_DEBUG, kTag, "FreeConnection Init addr:%p", static_cast<void*>(connection));
    std::lock_guard g(m_Lock);
    for (auto& item : m_Items) {
        if (&item->Connection() != connection) continue;
        KV_LOG(LOG_DEBUG, kTag, "free tmpConnectionItem addr:%p", static_cast<void*>(item.get()));
        item->SetInUse(false);
    }
}

int TADOConnectionCollect::Count() const {
    std::lock_guard g(m_Lock);
    return static_cast<int>(m_Items.size());
}

int TADOConnectionCollect::InUseCount() const {
    std::lock_guard g(m_Lock);
    int n = 0;
    for (const auto& item : m_Items) n += item->InUse() ? 1 : 0;
    return n;
}
