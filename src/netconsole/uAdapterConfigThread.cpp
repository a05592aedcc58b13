/*
 * Runs one serial-port job from start to end on its own thread. Execute waits for the shared port
 * lock, opens the port, sends the job's command letters and feeds received bytes to m_Protocol,
 * which handles the replies. An upgrade then goes on to UpgradeStage, which waits for the
 * receiver's 'C' and sends the file through SendFirmware. The sending and answer-reading methods
 * share m_LogLine, so the order of their calls decides what the view shows. Stop requests are
 * polled between short waits.
 */
#include "uAdapterConfigThread.h"

#include <QElapsedTimer>
#include <chrono>
#include <thread>

#include "uComWin32.h"
#include "uConsoleLog.h"
#include "uTickCount.h"
#include "uYmodem.h"

AdapterConfigThread::AdapterConfigThread(std::shared_ptr<IAdapterView> view, const AdapterParamer& settings,
                                         const TAdapterTimings& timings,
                                         std::shared_ptr<std::timed_mutex> portLock, QObject* parent)
    : QThread(parent),
      m_View(std::move(view)),
      m_Settings(settings),
      m_Timings(timings),
      m_PortLock(std::move(portLock)),
      m_Protocol(m_View.get()) {}

// The thread must have finished before the members go, since Execute uses the port, the view and
// the protocol until its last line.
AdapterConfigThread::~AdapterConfigThread() {
    requestInterruption();
    wait();
}

std::uint64_t AdapterConfigThread::TickMs() {
    return static_cast<std::uint64_t>(ConsoleTickCount());
}

// Sleeps in slices of at most 20 ms, so a stop request is noticed within about one slice instead
// of after the whole pause.
bool AdapterConfigThread::Sleep(int ms) {
    QElapsedTimer t;
    t.start();
    while (!Stopping()) {
        const qint64 left = ms - t.elapsed();
        if (left <= 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(left, 20)));
    }
    return false;
}

bool AdapterConfigThread::OpenPort() {
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_Port =
            std::make_unique<ComWin32>(m_Settings.PortName, 4096, 2048, true, true, m_Timings.writeLimitMs);
        if (m_Port->IsOpen()) {
            m_View->SetLabel24(QString::fromUtf8("串口已打开!"));
            return true;
        }
        TConsoleLog::Current().WriteRunLog("adapter port " + m_Settings.PortName.toStdString() +
                                               " not opened: " + m_Port->LastErrorText().toStdString(),
                                           1051);
        m_Port.reset();
        // Pauses only between attempts: after the third failure there is nothing left to wait for.
        // A stop during the pause returns without the "port unavailable" label.
        if (attempt < 2 && !Sleep(m_Timings.openRetryMs)) return false;
    }
    m_View->SetLabel24(QString::fromUtf8("串口不可用，请重新选择"));
    return false;
}

int AdapterConfigThread::SendCommand(char letter) {
    const std::vector<std::uint8_t> frame = TAdapterProtocol::BuildCommand(letter, m_Settings);
    m_LogLine = TAdapterProtocol::LogPrefix(letter) + TAdapterProtocol::HexDump(frame.data(), 12);
    m_View->AppendSend(m_LogLine);
    m_Port->Write(frame.data(), 12);
    return 12;
}

void AdapterConfigThread::Execute() {
    // The job before this one may still be closing the port.
    std::unique_lock<std::timed_mutex> portGuard(*m_PortLock, std::defer_lock);
    // Tries in steps of 100 ms rather than blocking, so a job still queued behind another one can
    // be stopped.
    while (!portGuard.try_lock_for(std::chrono::milliseconds(100)))
        if (Stopping()) return;
    if (!OpenPort()) return;
    ComWin32& port = *m_Port;
    port.SetBaudRate(115200);
    port.SetByteSize(8);
    port.SetParity('N');
    port.SetStopBits(1);
    port.SetEventChar(0x55);
    port.ArmEvent(ComWin32::kEventRxChar);
    port.Purge(1);

    const int job = m_Settings.Job;
    switch (job) {
        case kJobSet:
            SendCommand('Q');
            Sleep(m_Timings.commandGapMs);
            SendCommand('R');
            Sleep(m_Timings.commandGapMs);
            SendCommand('S');
            break;
        case kJobUpgrade:
            SendCommand('T');
            break;
        case kJobQuery:
            SendCommand('V');
            break;
        default:
            SendCommand('U');
            break;
    }
    m_View->AppendSend(QString());

    // Time from which silence is measured: moved on when data arrives, and by the timeout branches
    // below according to the job.
    std::uint64_t reference = TickMs();
    bool ended = false;
    while (!ended && !Stopping()) {
        std::uint32_t mask = 0;
        if (port.WaitEvent(mask, m_Timings.eventWaitMs)) {
            const std::uint64_t now = TickMs();
            // Checked when data arrives, so the message tells of a gap that has just ended, not of
            // one still going on.
            if (now - reference > static_cast<std::uint64_t>(m_Timings.noDataWarnMs))
                m_View->AppendRev(QString::fromUtf8("3s没有数据!"));
            m_ReceiveCount = port.Read(m_Receive, sizeof m_Receive);
            // One read brings at most 200 bytes, which may hold several frames; the loop below
            // runs until ExtractFrame returns 0, so none of them waits for the next event.
            m_Protocol.AppendToRing(m_Receive, m_ReceiveCount);
            while (const int size = m_Protocol.ExtractFrame()) m_Protocol.HandleReply(size, job);
            port.ArmEvent(ComWin32::kEventRxChar);
            reference = now;
            Sleep(10);
            continue;
        }
        // WaitEvent also returns false on a plain timeout; only a port that is no longer open ends
        // the loop as an error.
        if (!port.IsOpen()) {
            m_View->AppendRev("ERROR:WaitForMultipleObjects WAIT_FAILED!");
            ended = true;
            break;
        }
        const std::uint64_t now = TickMs();
        switch (job) {
            case kJobQuery:
                // Without a report, the query is sent again after each silence longer than
                // queryRepeatMs. Once a report was seen, the same length of silence ends the job,
                // which leaves time for further replies.
                if (now - reference > static_cast<std::uint64_t>(m_Timings.queryRepeatMs)) {
                    if (!m_Protocol.ReportSeen()) {
                        SendCommand('V');
                        Sleep(m_Timings.queryRepeatPauseMs);
                        // Read afresh, because the pause just made must not count as silence.
                        reference = TickMs();
                    } else {
                        reference = now;
                        ended = true;
                    }
                }
                break;
            case kJobUpgrade:
                // The first wait without data ends the reply phase; the transfer itself starts
                // after the loop.
                ended = true;
                break;
            default:
                // Done is looked at only in a quiet wait, so replies still streaming in are
                // handled first. This job has no time limit of its own: until Done it runs on to a
                // stop request or a closed port.
                if (m_Protocol.Done()) ended = true;
                reference = now;
                break;
        }
    }
    if (job == kJobUpgrade) {
        if (Stopping())
            TConsoleLog::Current().WriteRunLog("adapter upgrade stopped before the transfer", 1052);
        else
            UpgradeStage();
    } else if (Stopping()) {
        TConsoleLog::Current().WriteRunLog("adapter job " + std::to_string(job) + " stopped", 1053);
    }
    // Closes the port while portGuard is still held. The lock goes only when this method returns,
    // so the next job finds the port free.
    m_Port.reset();
}

// Drops every byte before the 'C' with which a YMODEM receiver asks for a transfer with CRC. It
// has no time limit; a stop request or a closed port gives false.
bool AdapterConfigThread::WaitForReceiver() {
    ComWin32& port = *m_Port;
    while (!Stopping()) {
        std::uint32_t mask = 0;
        if (!port.WaitEvent(mask, m_Timings.eventWaitMs)) {
            if (!port.IsOpen()) return false;
            continue;
        }
        std::uint8_t b = 0;
        while (port.ReadByte(&b) == 1)
            if (b == 'C') return true;
        port.ArmEvent(ComWin32::kEventRxChar);
    }
    return false;
}

void AdapterConfigThread::UpgradeStage() {
    ComWin32& port = *m_Port;
    port.SetEventChar('C');
    port.ArmEvent(ComWin32::kEventRxChar);
    port.Purge(1);
    port.Purge(0);
    if (!WaitForReceiver()) {
        TConsoleLog::Current().WriteRunLog("adapter upgrade stopped while waiting for the boot loader", 1054);
        return;
    }
    m_View->AppendRev(QString::fromUtf8("升级过程："));
    const QByteArray name = m_Settings.FileName.toUtf8();
    const QByteArray empty;
    const QByteArray& data = m_Settings.FileData ? *m_Settings.FileData : empty;
    // Never more than the bytes really held, so SendFirmware cannot read past the data when
    // FileSize is larger or FileData is null.
    const int size = std::min<int>(m_Settings.FileSize, static_cast<int>(data.size()));
    const int result = SendFirmware(reinterpret_cast<const std::uint8_t*>(data.constData()), name, size);
    if (result == kStopped) {
        TConsoleLog::Current().WriteRunLog("adapter upgrade stopped during the transfer", 1055);
        return;
    }
    if (result == 0) {
        m_View->AppendRev(QString::fromUtf8("在线升级成功!"));
        m_View->AppendRev(QString::fromUtf8("文件名：") + m_Settings.FileName);
        m_View->AppendRev(QString::fromUtf8("文件大小：") + QString::number(m_Settings.FileSize) + "bytes");
        m_View->AppendRev(QString());
    } else {
        m_View->AppendRev(QString::fromUtf8("在线升级失败!"));
        m_View->AppendRev(QString::fromUtf8("错误代码:") + QString::asprintf("%02X", result));
        m_View->AppendSend(QString());
    }
}

// Gives the byte (0 to 255), kStopped (-1) on a stop request, or -2 when the limit passes or the
// port closes, so the three outcomes cannot be confused. A byte already waiting is returned even
// with a limit of 0.
int AdapterConfigThread::ReadAnswer(int limitMs) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        std::uint8_t b = 0;
        if (m_Port->Read(&b, 1) == 1) {
            m_LogLine += QString::asprintf("--%02X", b);
            return b;
        }
        if (Stopping()) return kStopped;
        const qint64 left = limitMs - t.elapsed();
        if (left <= 0 || !m_Port->IsOpen()) return -2;
        // Waits at most 100 ms at a time, so the stop request is looked at again.
        m_Port->WaitForInput(static_cast<int>(std::min<qint64>(left, 100)));
    }
}

// Sends all but the last two bytes; WriteCrc must follow at once to complete the block. It also
// starts m_LogLine anew with the first three bytes, to which ReadAnswer adds the reply: block 1 of
// 1024 bytes, acknowledged, reads 0201FE--06.
void AdapterConfigThread::SendBlock(const std::vector<std::uint8_t>& block) {
    // The CRC's two bytes follow the block on their own.
    m_Port->Write(block.data(), static_cast<int>(block.size()) - 2);
    m_LogLine = QString::asprintf("%02X%02X%02X", block[0], block[1], block[2]);
    m_View->AppendSend(QString::fromUtf8("包头：") + m_LogLine);
}

void AdapterConfigThread::WriteCrc(const std::vector<std::uint8_t>& block) {
    m_Port->Write(block.data() + block.size() - 2, 2);
}

int AdapterConfigThread::SendFirmware(const std::uint8_t* data, const QByteArray& name, int size) {
    constexpr int kTries = 10;
    // Header phase: block 0 until ACK and 'C'.
    const std::vector<std::uint8_t> header = YmodemHeaderBlock(name, size);
    for (int failed = 0;;) {
        SendBlock(header);
        WriteCrc(header);
        if (!Sleep(m_Timings.headerPauseMs)) return kStopped;
        const int ack = ReadAnswer(m_Timings.shortAnswerMs);
        if (ack == kStopped) return kStopped;
        if (ack == kYmodemAck) {
            const int c = ReadAnswer(m_Timings.shortAnswerMs);
            if (c == kStopped) return kStopped;
            if (c == 'C') break;
        }
        // A missing ACK and a missing 'C' after the ACK count alike, and both send the whole
        // header again.
        if (++failed >= kTries) return 0x0A;
        if (!Sleep(m_Timings.headerRetryMs)) return kStopped;
    }
    // Data phase.
    int number = 1;
    int offset = 0;
    int remaining = size;
    // Declared outside the block loop and not reset by an ACK, so ten failures over all data
    // blocks together end the transfer.
    int failed = 0;
    while (remaining > 0) {
        m_View->AppendSend(QString::fromUtf8("剩余--") + QString::number(remaining) + "bytes");
        // 2500 bytes go as two blocks of 1024, which leave 452, then four of 128, the last
        // carrying 68 bytes of data.
        const int blockSize = remaining >= 1024 ? 1024 : 128;
        const std::vector<std::uint8_t> block = YmodemDataBlock(number, data + offset, remaining, blockSize);
        for (;;) {
            SendBlock(block);
            WriteCrc(block);
            if (!Sleep(m_Timings.blockPauseMs)) return kStopped;
            const int answer = ReadAnswer(m_Timings.longAnswerMs);
            if (answer == kStopped) return kStopped;
            if (answer == kYmodemAck) break;
            m_View->AppendRev(m_LogLine);
            if (++failed >= kTries) return 0x0A;
        }
        if (remaining > blockSize) {
            offset += blockSize;
            remaining -= blockSize;
            // Guard against endless sending: the tail below 1024 bytes needs at most eight blocks
            // of 128, so a regular transfer stays within size / 1024 + 8 blocks and never gets
            // here.
            if (number == size / 1024 + 10) return 0xFF;
            ++number;
        } else {
            remaining = 0;
        }
        m_View->AppendRev(m_LogLine);
    }
    // End phase: EOT until ACK, the closing block until ACK, one more EOT.
    const std::uint8_t eot = kYmodemEot;
    for (int tries = 0;; ++tries) {
        if (tries >= kTries) return 0x0A;
        m_Port->Write(&eot, 1);
        const int answer = ReadAnswer(m_Timings.shortAnswerMs);
        if (answer == kStopped) return kStopped;
        if (answer == kYmodemAck) break;
    }
    const std::vector<std::uint8_t> closing = YmodemClosingBlock();
    int closingFailed = 0;
    for (;;) {
        SendBlock(closing);
        WriteCrc(closing);
        const int answer = ReadAnswer(m_Timings.shortAnswerMs);
        if (answer == kStopped) return kStopped;
        if (answer == kYmodemAck) break;
        if (++closingFailed >= kTries) return 0x0A;
    }
    m_Port->Write(&eot, 1);
    const int last = ReadAnswer(m_Timings.shortAnswerMs);
    if (last == kStopped) return kStopped;
    // Counts on from the closing block's failures: a missing ACK here gives 0x0A only after nine
    // earlier ones, otherwise the result is 0.
    if (last != kYmodemAck && ++closingFailed >= kTries) return 0x0A;
    return 0;
}
