/*
 * Runs a message target on its own QThread: a WM_BED_RECORD posted to m_Handle reaches OnMessage
 * there, which unpacks bed and state and calls the relay.
 */
#include "uBedStatusThread.h"

#include "uLog.h"
#include "uMessageNumbers.h"

TBedStatusThread::TBedStatusThread(TRelay relay) : m_Relay(std::move(relay)) {
    m_Thread = std::make_unique<QThread>();
    m_Thread->setObjectName(QStringLiteral("BedStatus"));
    m_Target = std::make_unique<TMessageTarget>([this](TMessage& m) { OnMessage(m); });
    m_Handle = m_Target->Handle();
    m_Target->moveToThread(m_Thread.get());
    m_Thread->start();
}

TBedStatusThread::~TBedStatusThread() {
    Stop();
}

void TBedStatusThread::Stop() {
    if (!m_Thread) return;
    // quit lets a message being handled finish, so wait can last as long as one relay call.
    m_Thread->quit();
    m_Thread->wait();
    // The thread has ended: the target may go on this thread.
    m_Target.reset();
    m_Thread.reset();
    m_Handle = 0;
}

void TBedStatusThread::OnMessage(TMessage& message) {
    if (message.Msg != WM_BED_RECORD) return;
    // Only the low byte of each counts: a WParam of 0x105 is taken as bed 5.
    const int bed = static_cast<int>(message.WParam & 0xFF), state = static_cast<int>(message.LParam & 0xFF);
    try {
        m_Relay(static_cast<std::uint8_t>(bed), static_cast<std::uint8_t>(state));
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TBedStatusThread", "bed %d, record %s: %s", bed, state ? "start" : "stop", e.what());
    }
}
