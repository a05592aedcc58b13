#include "uWebClientLink.h"

#include "uClientSessions.h"
#include "uSocketServerClient.h"

void TWebClientLink::SendToAllClients(const MemNode* message) {
    if (m_Server) m_Server->SendPacketToAllClient(message);
}

void TWebClientLink::SendToClient(CellClient* client, const MemNode* message) {
    if (m_Server) m_Server->SendPacketToClient(client, message);
}

bool TWebClientLink::SendToFirstLoggedInClient(const MemNode* message) {
    if (!m_Server || !m_Sessions) return false;
    // A report request needs a user's session to print; one not logged in would drop it.
    return m_Server->SendPacketToFirstClientWhere(
        message, [this](CellClient* client) { return m_Sessions->IsLoggedIn(client); });
}
