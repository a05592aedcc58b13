/*
 * Gives QSerialPort a blocking interface with a bounded input queue of its own and a wait for one
 * chosen character. The constructor opens and configures the port. After that, input passes
 * through Pull, which moves bytes from Qt into m_In, where Read, WaitForInput and WaitEvent find
 * them. No event loop is needed, as waiting is done with Qt's waitFor calls. Failed port calls are
 * recorded by Fail in m_LastError and m_LastErrorText. Success is reported differently: Open and
 * ArmEvent return 0, while Purge returns 1.
 */
#include "uComWin32.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <algorithm>
#include <cstring>
#include <thread>

// A port that cannot be opened does not throw; the object exists and IsOpen tells the result.
ComWin32::ComWin32(const QString& portName, int inQueueSize, int outQueueSize, bool dtrOn, bool rtsOn,
                   int writeLimitMs)
    : m_PortName(portName),
      m_Port(std::make_unique<QSerialPort>()),
      m_InQueueSize(inQueueSize),
      m_OutQueueSize(outQueueSize),
      m_WriteLimitMs(writeLimitMs) {
    OpenAndConfigure(dtrOn, rtsOn);
}

ComWin32::~ComWin32() {
    Close();
}

// Code and text are copied before clearError, which resets them in the port. A failure for which
// Qt gives no code is stored as -1, so m_LastError is never 0 after this.
void ComWin32::Fail() {
    m_LastError = static_cast<int>(m_Port->error());
    if (m_LastError == 0) m_LastError = -1;
    m_LastErrorText = m_Port->errorString();
    m_Port->clearError();
}

int ComWin32::Open() {
    m_Port->setPortName(m_PortName);
    if (!m_Port->open(QIODevice::ReadWrite)) {
        Fail();
        return m_LastError;
    }
    m_LastError = 0;
    return 0;
}

// The modem lines are dropped before the port is closed, because ModemLine does nothing on a
// closed one. Bytes already in m_In stay there and can still be read. A second call returns at
// once.
void ComWin32::Close() {
    if (!IsOpen()) return;
    ArmEvent(0);
    ModemLine(0, 0);
    ModemLine(1, 0);
    m_Port->close();
}

bool ComWin32::IsOpen() const {
    return m_Port->isOpen();
}

int ComWin32::OpenAndConfigure(bool dtrOn, bool rtsOn) {
    Open();
    if (!IsOpen()) return m_LastError;
    m_Port->setReadBufferSize(0);  // our own input queue bounds what is kept
    m_ArmedMask = 0;
    // Starts at 19200 baud, 8 data bits, no parity, one stop bit. The first refused setting skips
    // the rest, yet the port stays open and the modem lines are still set.
    bool ok = m_Port->setBaudRate(19200) && m_Port->setDataBits(QSerialPort::Data8) &&
              m_Port->setParity(QSerialPort::NoParity) && m_Port->setStopBits(QSerialPort::OneStop) &&
              m_Port->setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) Fail();
    ModemLine(0, dtrOn ? 1 : 0);
    ModemLine(1, rtsOn ? 1 : 0);
    m_EventChar = 0;
    return ok ? 1 : m_LastError;
}

// Waits up to ms only if Qt has nothing buffered, and takes everything that is there. Pull(0)
// therefore just collects.
void ComWin32::Pull(int ms) {
    if (!IsOpen()) return;
    if (m_Port->bytesAvailable() == 0) m_Port->waitForReadyRead(ms);
    const QByteArray got = m_Port->readAll();
    if (got.isEmpty()) return;
    // Checked on the new bytes before the queue is trimmed, so the event is noted even if its byte
    // is dropped just after. With a limit of 1000 and 1200 bytes held, the oldest 200 go.
    if (m_ArmedMask != 0 && got.contains(static_cast<char>(m_EventChar))) m_EventSeen = true;
    m_In.append(got);
    if (m_In.size() > m_InQueueSize)
        m_In.remove(0, m_In.size() - m_InQueueSize);  // a full driver queue drops
}

void ComWin32::SendBreak(int ms) {
    if (!m_Port->setBreakEnabled(true)) Fail();
    Pause(ms);
    if (!m_Port->setBreakEnabled(false)) Fail();
}

int ComWin32::GetEventMask(std::uint32_t& mask) {
    mask = m_ArmedMask;
    m_LastError = IsOpen() ? 0 : -1;
    return m_LastError;
}

// Arming starts afresh: an event noted earlier but not collected is forgotten. A mask of 0
// disarms.
int ComWin32::ArmEvent(std::uint32_t mask) {
    if (!IsOpen()) {
        m_LastError = -1;
        return m_LastError;
    }
    m_ArmedMask = mask;
    m_EventMask = 0;
    m_EventSeen = false;
    // An event character already queued but not yet read counts as arrived.
    if (mask != 0 && m_In.contains(static_cast<char>(m_EventChar))) m_EventSeen = true;
    m_LastError = 0;
    return 0;
}

// Set the character before ArmEvent, which searches the queued bytes for it; opening the port
// resets it to 0.
int ComWin32::SetEventChar(std::uint8_t ch) {
    m_EventChar = ch;
    return IsOpen() ? 1 : 0;
}

int ComWin32::WaitEvent(std::uint32_t& mask, int ms) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Tested before the time, so an event already noted is returned even with ms = 0. It is
        // reported once, and its byte stays in the queue for Read. On a timeout mask is not
        // changed.
        if (m_EventSeen) {
            m_EventMask = kEventRxChar;
            mask = m_EventMask;
            m_EventSeen = false;
            return 1;
        }
        const qint64 left = ms - timer.elapsed();
        if (left <= 0 || !IsOpen()) return 0;
        // Waits in slices of at most 50 ms. Bytes without the event character end a slice early,
        // and the loop goes on with the time left.
        Pull(static_cast<int>(std::min<qint64>(left, 50)));
    }
}

bool ComWin32::WaitForInput(int ms) {
    if (m_In.isEmpty()) Pull(ms);
    return !m_In.isEmpty();
}

int ComWin32::InQueueCount() {
    Pull(0);
    return static_cast<int>(m_In.size());
}

// Does not wait: it returns what is queued, up to n bytes, and 0 when there is nothing. The rest
// stays for the next call.
int ComWin32::Read(std::uint8_t* buf, int n) {
    if (!buf || n <= 0) return 0;
    Pull(0);
    const int k = std::min<int>(n, static_cast<int>(m_In.size()));
    if (k == 0) return 0;
    std::memcpy(buf, m_In.constData(), static_cast<size_t>(k));
    m_In.remove(0, k);
    return k;
}

int ComWin32::Write(const std::uint8_t* buf, int n) {
    if (!IsOpen() || !buf || n <= 0) return 0;
    // Only what fits beside the bytes still unsent is taken: with a queue of 1000 and 900 waiting,
    // 100 at most. Callers must expect a count below n.
    const int room = std::max<int>(0, m_OutQueueSize - static_cast<int>(m_Port->bytesToWrite()));
    const int k = std::min(n, room);
    const qint64 written = m_Port->write(reinterpret_cast<const char*>(buf), k);
    if (written < 0) {
        Fail();
        return n;
    }
    QElapsedTimer timer;
    timer.start();
    // Gives the bytes time to leave, up to m_WriteLimitMs, but stops once a slice of at most 100
    // ms brings no progress. The count returned is what Qt accepted, not proof that it has left.
    while (m_Port->bytesToWrite() > 0 && timer.elapsed() < m_WriteLimitMs)
        if (!m_Port->waitForBytesWritten(
                static_cast<int>(std::min<qint64>(100, m_WriteLimitMs - timer.elapsed()))))
            break;
    return static_cast<int>(written);
}

// Sends the text up to its zero byte and then a terminator: none for -1, CR for -2, CR LF for -3,
// otherwise the value itself as one byte, so 10 sends LF. A null text sends the terminator alone.
int ComWin32::WriteText(const char* text, int term) {
    int total = 0;
    if (text)
        total += Write(reinterpret_cast<const std::uint8_t*>(text), static_cast<int>(std::strlen(text)));
    std::uint8_t end[2];
    int m = 0;
    switch (term) {
        case -1:
            break;
        case -2:
            end[m++] = 0x0D;
            break;
        case -3:
            end[m++] = 0x0D;
            end[m++] = 0x0A;
            break;
        default:
            end[m++] = static_cast<std::uint8_t>(term);
            break;
    }
    if (m > 0) total += Write(end, m);
    return total;
}

int ComWin32::Purge(int kind) {
    if (!IsOpen()) return 0;
    bool ok = true;
    if (kind == 0 || kind == 2) {
        // Collects what Qt has already buffered so that it is discarded too; a noted event goes
        // with the bytes that caused it.
        Pull(0);
        m_In.clear();
        m_EventSeen = false;
        ok = m_Port->clear(QSerialPort::Input) && ok;
    }
    if (kind == 1 || kind == 2) ok = m_Port->clear(QSerialPort::Output) && ok;
    if (!ok) Fail();
    return ok ? 1 : 0;
}

int ComWin32::SetBaudRate(int rate) {
    if (!m_Port->setBaudRate(rate)) {
        Fail();
        return 0;
    }
    return rate;
}

int ComWin32::SetByteSize(int bits) {
    if (!m_Port->setDataBits(static_cast<QSerialPort::DataBits>(bits))) {
        Fail();
        return 0;
    }
    // Five data bits are paired with one and a half stop bits, replacing whatever SetStopBits
    // chose before.
    if (bits == 5) m_Port->setStopBits(QSerialPort::OneAndHalfStop);
    return bits;
}

// Accepts a letter in either case or a number from Qt's own enumeration. The result is Qt's
// number, so 'E' gives 2.
int ComWin32::SetParity(int parity) {
    QSerialPort::Parity p;
    switch (parity) {
        case 'E':
        case 'e':
            p = QSerialPort::EvenParity;
            break;
        case 'M':
        case 'm':
            p = QSerialPort::MarkParity;
            break;
        case 'N':
        case 'n':
            p = QSerialPort::NoParity;
            break;
        case 'O':
        case 'o':
            p = QSerialPort::OddParity;
            break;
        case 'S':
        case 's':
            p = QSerialPort::SpaceParity;
            break;
        default:
            p = static_cast<QSerialPort::Parity>(parity);
            break;
    }
    if (!m_Port->setParity(p)) {
        Fail();
        return 0;
    }
    return static_cast<int>(p);
}

int ComWin32::SetStopBits(int bits) {
    const QSerialPort::StopBits s = bits == 1   ? QSerialPort::OneStop
                                    : bits == 2 ? QSerialPort::TwoStop
                                                : static_cast<QSerialPort::StopBits>(bits);
    if (!m_Port->setStopBits(s)) {
        Fail();
        return 0;
    }
    return static_cast<int>(s);
}

int ComWin32::ModemLine(int line, int state) {
    if (!IsOpen()) return line <= 1 ? 0 : -1;
    if (line == 0 || line == 1) {
        if (state == 0 || state == 1) {
            const bool ok =
                line == 0 ? m_Port->setDataTerminalReady(state == 1) : m_Port->setRequestToSend(state == 1);
            if (!ok) Fail();
        }
        return (line == 0 ? m_Port->isDataTerminalReady() : m_Port->isRequestToSend()) ? 1 : 0;
    }
    if (line >= 2 && line <= 5) {
        if (state != -1) return -1;
        const QSerialPort::PinoutSignals pins = m_Port->pinoutSignals();
        static const QSerialPort::PinoutSignal kPins[4] = {
            QSerialPort::DataSetReadySignal, QSerialPort::ClearToSendSignal, QSerialPort::RingIndicatorSignal,
            QSerialPort::DataCarrierDetectSignal};
        return pins.testFlag(kPins[line - 2]) ? 1 : 0;
    }
    return -1;
}

// Blocks the calling thread, and nothing is pulled from the port meanwhile. Zero or a negative
// time returns at once.
void ComWin32::Pause(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
