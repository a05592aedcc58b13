#pragma once
// What the server knows of each client connection: whether it has logged in,
// as whom, and the rights of its role. Written by the login handler and the
// socket server (join, leave), read by the dispatcher; any thread.
#include <map>
#include <mutex>
#include <set>
#include <string>

class CellClient;

struct TClientSession {
    bool LoggedIn = false;
    std::string UserName;
    std::string RoleId;
    std::string UserSysId;  // sys_user.sys_id: the signature of the results it saves
    std::set<int> Actions;  // action_sysid of the role's rights
};

class TClientSessions {
public:
    // A new connection starts logged out (also when its address was used before).
    void Join(CellClient* client);
    void Leave(CellClient* client);
    // Only for a connection that has joined and not left.
    void SetLoggedIn(CellClient* client, const std::string& userName, const std::string& roleId,
                     std::set<int> actions);
    void SetLoggedOut(CellClient* client);
    // The logged-in user's sys_id (after SetLoggedIn).
    void SetUserSysId(CellClient* client, const std::string& sysId);
    bool IsLoggedIn(CellClient* client) const;
    // Between Join and Leave.
    bool IsJoined(CellClient* client) const;
    // The right of the connection's role to an action (sys_action.sys_id).
    bool HasRight(CellClient* client, int actionSysId) const;
    // A copy; a logged-out session for an unknown connection.
    TClientSession Get(CellClient* client) const;
    int Count() const;

private:
    mutable std::mutex m_Lock;  // never re-entered
    std::map<CellClient*, TClientSession> m_Sessions;
};
