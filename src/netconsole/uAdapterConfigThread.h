#pragma once
// One adapter job on the serial port, off the interface thread: open and
// configure the port, send the job's commands, read and handle the replies
// until the job is over, and for the upgrade job send the firmware by YMODEM.
// The thread changes no widget: every line and control goes to the view,
// which carries it to the interface thread.
//
// Stopping never blocks: every wait is at most one event wait long and looks
// at the stop request. Jobs take the port lock for their whole run, so a new
// job opens the port only after the one before it has closed it.
#include <QThread>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "uAdapterProtocol.h"
#include "uAdapterTypes.h"

class ComWin32;

class AdapterConfigThread : public QThread {
    Q_OBJECT
public:
    static constexpr int kStopped = -1;  // SendFirmware: a stop request ended the transfer

    // The settings are copied; the view must accept calls from this thread.
    AdapterConfigThread(std::shared_ptr<IAdapterView> view, const AdapterParamer& settings,
                        const TAdapterTimings& timings, std::shared_ptr<std::timed_mutex> portLock,
                        QObject* parent = nullptr);
    ~AdapterConfigThread() override;

    // 0 success, 0x0A a phase failed ten times, 0xFF the block guard, kStopped.
    int SendFirmware(const std::uint8_t* data, const QByteArray& name, int size);
    static std::uint64_t TickMs();

protected:
    void run() override { Execute(); }

private:
    void Execute();
    bool OpenPort();
    int SendCommand(char letter);
    void UpgradeStage();
    bool WaitForReceiver();
    // One answer byte within the limit, or -1 (kStopped on a stop request).
    int ReadAnswer(int limitMs);
    void SendBlock(const std::vector<std::uint8_t>& block);
    void WriteCrc(const std::vector<std::uint8_t>& block);
    // A pause that ends early on a stop request; false when stopped.
    bool Sleep(int ms);
    bool Stopping() const { return isInterruptionRequested(); }

    std::shared_ptr<IAdapterView> m_View;
    AdapterParamer m_Settings;
    TAdapterTimings m_Timings;
    std::shared_ptr<std::timed_mutex> m_PortLock;
    std::unique_ptr<ComWin32> m_Port;
    TAdapterProtocol m_Protocol;
    std::uint8_t m_Receive[200] = {};
    int m_ReceiveCount = 0;
    QString m_LogLine;
};
