#pragma once
// What the dispatcher needs of the live views and of their placement. The
// CTG monitoring window and the bed tile implement these; the main window
// implements the placement. The dispatcher reaches views only through them.
#include <QString>
#include <cstdint>

class TBedDocument;
struct MemNode;

class IMonitorWindow {
public:
    virtual ~IMonitorWindow() = default;
    // m_MonitorNo, 1 to 201.
    virtual int MonitorNo() const = 0;
    // The document shown (the live one, or the stopped copy); null when none.
    virtual TBedDocument* Document() const = 0;
    // m_StoppedDocument: the copy kept once monitoring of the bed stopped.
    virtual TBedDocument* StoppedDocument() const = 0;
    virtual bool IsSecondScreen() const = 0;
    // Second screen: its shown flag. Main screen: it sits on the page shown.
    virtual bool IsShownNow() const = 0;
    // Queues a window message (32868, 32878); never waits.
    virtual void PostWindowMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;

    virtual void MonitorBed(TBedDocument* doc) = 0;
    virtual void ShowMonitorStopped() = 0;
    virtual void UnbindBed() = 0;
    virtual void RefreshStatePictures() = 0;
    // The unit's reply from byte `from` of the message.
    virtual void ReceiveUnitStatus(const MemNode* message, int from) = 0;
    virtual void ReloadDocumentDatasets() = 0;
    // Scrolls the chart to the newest point; historyReply also counts the reply.
    virtual void ShowNewestPoint(bool historyReply) = 0;
    virtual void AddTocoZeroEvent() = 0;
    virtual void BedCommandIgnored() = 0;
    virtual void StartAnalgesiaLoopTimers() = 0;
    virtual void StopAnalgesiaLoopTimers() = 0;
    virtual void ReceiveDatasetReply(const MemNode* message) = 0;
    // Closes without the close question (a record taken over by the bed).
    virtual void CloseWithoutQuestion() = 0;
};

class IBedTile {
public:
    virtual ~IBedTile() = default;
    virtual void PostWindowMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    virtual void ReceiveServerData(const MemNode* message) = 0;
    virtual void RefreshState() = 0;
    virtual void RefreshPatient() = 0;
    virtual void ResetWarnColor() = 0;
};

// Making and removing tiles and monitoring windows (the main window's).
class IMonitorPlacement {
public:
    virtual ~IMonitorPlacement() = default;
    virtual void AddBedToPanel(int bed, bool analgesia) = 0;
    virtual void RemoveBedFromPanel(int bed) = 0;
    virtual void AddMonitorForm(int bed, bool analgesia) = 0;
    // -1 the bed has no tile, 0 a fetal tile, 1 an analgesia tile.
    virtual int BedTileKind(int bed) const = 0;
};

// Texts to speak, in order (the speech thread's queue).
class ISpeechQueue {
public:
    virtual ~ISpeechQueue() = default;
    virtual void AddText(const QString& text) = 0;
};

// The multi-parameter documents: data [1,6], status [1,129], replies [2,11].
class IParamIntake {
public:
    virtual ~IParamIntake() = default;
    virtual void ProcessParamData(const MemNode* message) = 0;
    virtual void ProcessParamStatus(const MemNode* message) = 0;
    virtual void ProcessParamReply(const MemNode* message) = 0;
};

// The records archive's printing of a server report request [1,118].
class IReportRequestReceiver {
public:
    virtual ~IReportRequestReceiver() = default;
    virtual void PrintRequestedReport(const MemNode* message) = 0;
};
