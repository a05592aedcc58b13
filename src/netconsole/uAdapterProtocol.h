#pragma once
// The adapter's serial protocol: 12-byte command frames AA 09 80 FE 84 80 FE
// letter p1 p2 sum 55, replies AA L ... sum 55 cut from a 500-byte receive
// ring, and what each reply shows on the adapter tab.
#include <QString>
#include <cstdint>
#include <vector>

#include "uAdapterTypes.h"

// What the protocol shows; the job thread carries each call to the interface thread.
class IAdapterView {
public:
    virtual ~IAdapterView() = default;
    virtual void AppendSend(const QString& line) = 0;
    virtual void AppendRev(const QString& line) = 0;
    virtual void SetLabel24(const QString& text) = 0;
    virtual void SetLabel26(const QString& text) = 0;
    // A report's mode: 1, 2, 5, 6 check their button; 3 and 4 check RBMode3
    // with CBoxKorvan item 0 or 1.
    virtual void ShowMode(int mode) = 0;
    virtual void ShowBaudItem(int item) = 0;
    virtual void ShowSubId(const QString& text) = 0;
    virtual void ShowRev(const QString& text) = 0;
};

class TAdapterProtocol {
public:
    static constexpr int kRingSize = 500;
    static constexpr int kFrameLength = 12;

    explicit TAdapterProtocol(IAdapterView* view) : m_View(view) {}

    static std::vector<std::uint8_t> BuildCommand(char letter, const AdapterParamer& p);
    static QString LogPrefix(char letter);
    static QString HexDump(const std::uint8_t* bytes, int n);
    static bool CheckSum(const std::uint8_t* bytes, int n, std::uint8_t expected);

    // Copies the bytes in; when they would overrun unread bytes the oldest
    // unread ones go first (a run-log line says how many).
    void AppendToRing(const std::uint8_t* bytes, int n);
    // The size of the next complete frame (now in the frame buffer), or 0.
    int ExtractFrame();
    // Acts on the frame in the frame buffer for the given job.
    void HandleReply(int size, int job);

    int Unread() const { return (m_Write - m_Read + kRingSize) % kRingSize; }
    int AckCount() const { return m_AckCount; }
    bool ReportSeen() const { return m_ReportSeen; }
    bool Done() const { return m_Done; }
    const std::uint8_t* Frame() const { return m_Frame; }

private:
    std::uint8_t At(int k) const { return m_Ring[(m_Read + k) % kRingSize]; }

    IAdapterView* m_View;
    std::uint8_t m_Ring[kRingSize] = {};
    int m_Write = 0;
    int m_Read = 0;
    std::uint8_t m_Frame[kRingSize] = {};
    int m_AckCount = 0;
    bool m_ReportSeen = false;
    bool m_Done = false;
};
