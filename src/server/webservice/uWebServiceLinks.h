#pragma once
// What the web exchange needs of the server around it; the engine wires them.
// A link that is not attached yet makes the step that needs it do nothing.
#include <functional>
#include <string>

#include "uWebRequest.h"

class CellClient;
class TBedDocument;
struct MemNode;

// The client side: the socket server with what the sessions know of its connections.
class IWebClientLink {
public:
    virtual ~IWebClientLink() = default;
    virtual void SendToAllClients(const MemNode* message) = 0;
    virtual void SendToClient(CellClient* client, const MemNode* message) = 0;
    // The connection that came first of those that have logged in; false when there is none.
    [[nodiscard]] virtual bool SendToFirstLoggedInClient(const MemNode* message) = 0;
};

// The settings of one run, copied from the server configuration when it starts.
struct TWebExchangeSettings {
    TWebSettings Web;
    bool QNVHISAutoRequestData = false;
    bool QNVHISReportPost = false;
    bool HISListAutoRequestData = false;
};

using TWebSettingsSnapshot = std::function<TWebExchangeSettings()>;
using TWebBedLookup = std::function<TBedDocument*(int bed)>;
