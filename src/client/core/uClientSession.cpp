/*
 * Wires pool, dispatcher, socket and user together, and takes them apart in an order that leaves
 * no live part calling a dead one.
 */
#include "uClientSession.h"

#include "uCommon.h"
#include "uMemPool.h"
#include "uSysUser.h"

TClientSession::TClientSession(IDataProcessorOwner* owner, TClientConfig* config, TSysUser* user, TLog* log,
                               const TTiming& timing)
    : m_User(user), m_Pool(std::make_unique<TMemPool>()) {
    m_Pool->SetLog(log);
    SetGlobalMemPool(m_Pool.get());
    m_Dispatcher = std::make_unique<TDataProcessorUser>(owner, timing.Heartbeat);
    m_Socket = std::make_unique<TSocketClient>(m_Pool.get(), m_Dispatcher.get(), config, timing.Link);
    if (m_User) {
        TSysUser* greeter = m_User;
        // Captures the user pointer, not this; the user must outlive the socket.
        m_Socket->SetConnectGreeting([greeter] { return greeter->ReloginRequest(); });
        m_User->SetSocketClient(m_Socket.get());
        m_User->SetMemPool(m_Pool.get());
    }
}

TClientSession::~TClientSession() {
    Shutdown();
    // Clears the global only while it is still this pool.
    if (GetGlobalMemPool() == m_Pool.get()) SetGlobalMemPool(nullptr);
}

// Runs again from the destructor, harmlessly, as resetting null does nothing.
void TClientSession::Shutdown() {
    m_Dispatcher.reset();
    if (m_User) m_User->SetSocketClient(nullptr);
    m_Socket.reset();
}
