#pragma once
// The web exchange's view of the client socket server and the sessions.
#include "uWebServiceLinks.h"

class TClientSessions;
class TSocketServerClient;

class TWebClientLink : public IWebClientLink {
public:
    TWebClientLink(TSocketServerClient* server, TClientSessions* sessions)
        : m_Server(server), m_Sessions(sessions) {}

    void SendToAllClients(const MemNode* message) override;
    void SendToClient(CellClient* client, const MemNode* message) override;
    [[nodiscard]] bool SendToFirstLoggedInClient(const MemNode* message) override;

private:
    TSocketServerClient* m_Server;
    TClientSessions* m_Sessions;
};
