#pragma once
// The client's engine: the packet allocator, the dispatcher and the server
// link, made in that order (the dispatcher exists before the link that feeds
// it) and ended the other way round (the heartbeat sends through the link).
//
// Thread contract: made, used and ended on the main thread; the link and the
// heartbeat keep threads of their own (see their headers).
#include <memory>

#include "uDataProcessorUser.h"
#include "uSocketClient.h"

class TClientConfig;
class TLog;
class TMemPool;
class TSysUser;

class TClientSession {
public:
    struct TTiming {
        TSocketClient::TOptions Link;
        TDataProcessorUser::THeartbeat Heartbeat;
    };

    // The pool becomes the process's global one (the stream helpers' pool)
    // while the session lives. The link starts connecting at once and greets
    // every new connection with the user's login again.
    TClientSession(IDataProcessorOwner* owner, TClientConfig* config, TSysUser* user, TLog* log,
                   const TTiming& timing);
    ~TClientSession();
    TClientSession(const TClientSession&) = delete;
    TClientSession& operator=(const TClientSession&) = delete;

    // Ends the dispatcher and the link; the pool stays until the session goes.
    void Shutdown();

    TMemPool* MemPool() const { return m_Pool.get(); }
    TDataProcessorUser* Dispatcher() const { return m_Dispatcher.get(); }
    TSocketClient* SocketClient() const { return m_Socket.get(); }
    TSysUser* User() const { return m_User; }

private:
    TSysUser* m_User;
    std::unique_ptr<TMemPool> m_Pool;
    std::unique_ptr<TDataProcessorUser> m_Dispatcher;
    std::unique_ptr<TSocketClient> m_Socket;
};
