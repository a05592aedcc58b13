#pragma once
// One serial port for the adapter job: fixed line settings at open, an
// emulated event character, reads of what has arrived, writes bounded by the
// output queue. Created and used on one thread only (the job thread): with no
// event loop there, the port moves bytes only inside the waits below, so
// Read and InQueueCount first look for arrived bytes and Write waits
// (bounded) for its bytes to leave.
//
// On a pseudo-terminal modem lines, break and baud rate do nothing; their
// failures are kept in the last error like any other.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

class QSerialPort;

class ComWin32 {
public:
    static constexpr std::uint32_t kEventRxChar = 0x0080;  // the event character arrived

    ComWin32(const QString& portName, int inQueueSize, int outQueueSize, bool dtrOn, bool rtsOn,
             int writeLimitMs = 2000);
    virtual ~ComWin32();
    ComWin32(const ComWin32&) = delete;
    ComWin32& operator=(const ComWin32&) = delete;

    virtual void SendBreak(int ms);
    virtual int GetEventMask(std::uint32_t& mask);
    // Arms the event: WaitEvent reports the next event character from now on.
    virtual int ArmEvent(std::uint32_t mask);
    virtual int SetEventChar(std::uint8_t ch);
    // 1 once the event character has arrived since ArmEvent, else 0 at the limit.
    virtual int WaitEvent(std::uint32_t& mask, int ms);
    virtual int Read(std::uint8_t* buf, int n);
    virtual int ReadByte(std::uint8_t* buf) { return Read(buf, 1); }
    virtual int Write(const std::uint8_t* buf, int n);
    virtual int WriteByte(std::uint8_t ch) { return Write(&ch, 1); }
    // The text, then the terminator: -1 none, -2 CR, -3 CR LF, else that byte.
    virtual int WriteText(const char* text, int term);
    // 0 input, 1 output, 2 both, 3 neither.
    virtual int Purge(int kind);
    virtual int OpenAndConfigure(bool dtrOn, bool rtsOn);

    int Open();
    void Close();
    bool IsOpen() const;
    int SetBaudRate(int rate);
    int SetByteSize(int bits);
    int SetParity(int parity);
    int SetStopBits(int bits);
    // Line 0 DTR, 1 RTS (state 1 on, 0 off, -1 leave); 2 DSR, 3 CTS, 4 RING, 5 RLSD (state -1).
    int ModemLine(int line, int state);
    int InQueueCount();
    // Waits up to ms for bytes to arrive; true when some are queued.
    bool WaitForInput(int ms);
    void Pause(int ms);
    int LastError() const { return m_LastError; }
    QString LastErrorText() const { return m_LastErrorText; }
    const QString& PortName() const { return m_PortName; }

private:
    // Moves what the port has received into the input queue, waiting up to ms.
    void Pull(int ms);
    void Fail();

    QString m_PortName;
    std::unique_ptr<QSerialPort> m_Port;
    int m_InQueueSize;
    int m_OutQueueSize;
    int m_WriteLimitMs;
    int m_LastError = 0;
    QString m_LastErrorText;
    QByteArray m_In;
    std::uint8_t m_EventChar = 0;
    std::uint32_t m_ArmedMask = 0;
    std::uint32_t m_EventMask = 0;
    bool m_EventSeen = false;
};
