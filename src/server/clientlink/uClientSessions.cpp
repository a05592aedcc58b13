/*
 * Holds one login state per connected client. Join opens it, SetLoggedIn fills it, SetLoggedOut
 * blanks it but leaves the connection joined, and Leave removes it. The map is touched only under
 * m_Lock, and callers get values or copies, never a reference into it.
 */
#include "uClientSessions.h"

void TClientSessions::Join(CellClient* client) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Sessions[client] = TClientSession{};
}

void TClientSessions::Leave(CellClient* client) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Sessions.erase(client);
}

void TClientSessions::SetLoggedIn(CellClient* client, const std::string& userName, const std::string& roleId,
                                  std::set<int> actions) {
    if (!client) return;
    std::lock_guard<std::mutex> lock(m_Lock);
    // A login answered after its connection left opens no session.
    auto it = m_Sessions.find(client);
    if (it == m_Sessions.end()) return;
    TClientSession& s = it->second;
    s.LoggedIn = true;
    s.UserName = userName;
    s.RoleId = roleId;
    s.Actions = std::move(actions);
}

// The entry stays, so IsJoined is still true and the client can log in again on the same
// connection.
void TClientSessions::SetLoggedOut(CellClient* client) {
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = m_Sessions.find(client);
    if (it != m_Sessions.end()) it->second = TClientSession{};
}

void TClientSessions::SetUserSysId(CellClient* client, const std::string& sysId) {
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = m_Sessions.find(client);
    // A sys_id that arrives after a logout is dropped, so a blank session stays blank.
    if (it != m_Sessions.end() && it->second.LoggedIn) it->second.UserSysId = sysId;
}

bool TClientSessions::IsLoggedIn(CellClient* client) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = m_Sessions.find(client);
    return it != m_Sessions.end() && it->second.LoggedIn;
}

bool TClientSessions::IsJoined(CellClient* client) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Sessions.count(client) > 0;
}

// An unknown or logged-out connection has no rights.
bool TClientSessions::HasRight(CellClient* client, int actionSysId) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = m_Sessions.find(client);
    return it != m_Sessions.end() && it->second.LoggedIn && it->second.Actions.count(actionSysId) > 0;
}

// Later logins or logouts do not show in the copy, so a caller that needs the current state asks
// again.
TClientSession TClientSessions::Get(CellClient* client) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = m_Sessions.find(client);
    return it == m_Sessions.end() ? TClientSession{} : it->second;
}

// Counts joined connections, logged in or not.
int TClientSessions::Count() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return static_cast<int>(m_Sessions.size());
}
