#pragma once
// What the dispatcher needs of the live views and of their placement. The
// CTG monitoring window and the bed tile implement these; the main window
// implements the placement. The dispatcher reaches views only through them.
//
// Thread contract: every call on the main thread.
#include <QString>
#include <cstdint>
#include <vector>

#include "uAlarmViews.h"

class TBedDocument;
struct MemNode;

// The live view of one bed: what the dispatcher and the placement ask of a
// window that shows a bed's record as it comes in, or its stopped copy.
class IMonitorLiveView {
public:
    virtual ~IMonitorLiveView() = default;
    // m_MonitorNo, 1 to 201.
    virtual int MonitorNo() const = 0;
    // The live document bound (m_BedDocument); null when none, also while a
    // stopped copy is shown.
    virtual TBedDocument* Document() const = 0;
    // m_StoppedDocument: the copy kept once monitoring of the bed stopped.
    virtual TBedDocument* StoppedDocument() const = 0;
    virtual bool IsSecondScreen() const = 0;
    // Second screen: its shown flag. Main screen: it sits on the page shown.
    virtual bool IsShownNow() const = 0;

    virtual void MonitorBed(TBedDocument* doc) = 0;
    virtual void ShowMonitorStopped() = 0;
    virtual void UnbindBed() = 0;
    virtual void RefreshStatePictures() = 0;
    // The unit's reply from byte `from` of the message.
    virtual void ReceiveUnitStatus(const MemNode* message, int from) = 0;
    // The repaint tick: the values and the new points of the records that
    // came since the last one (records counts them).
    virtual void RedrawNewData(int records) { (void)records; }
    // Scrolls the chart to the newest point; historyReply also counts the reply.
    virtual void ShowNewestPoint(bool historyReply) = 0;
    virtual void AddTocoZeroEvent() = 0;
    virtual void BedCommandIgnored() = 0;
    virtual void StartAnalgesiaLoopTimers() = 0;
    virtual void StopAnalgesiaLoopTimers() = 0;
    // Closes without the close question (a record taken over by the bed).
    virtual void CloseWithoutQuestion() = 0;

    // ---- the main window's calls ----
    // The [CTGChart] and [ECGDraw] settings again (they changed).
    virtual void ApplyChartSettings() = 0;
    // The chart fitted to its image again (the page was laid out).
    virtual void LayoutChart() = 0;
    // m_ECGAllowed: the maternal panel may show while the window is a tile.
    virtual void SetECGPanelAllowed(bool allowed) = 0;

    // ---- commands the dispatcher and the placement call ----
    // Another window showed its toolbars: this one hides its own.
    virtual void HideToolbars() {}
    // Shows or hides the bed button of a bed about to be moved into a window.
    virtual void ToggleBedButtonPanel() {}
    // Enlarges a tile to the whole page or returns it to its tile.
    virtual void ImageCTGDblClick() {}
    // The stop asked from outside (a marked patient-document form saved).
    virtual void StopMonitor() {}
    // Lets the live bed go before another window binds it.
    virtual void ReleaseBed() {}

    // ---- second screen (the second-screen form's calls) ----
    // m_SecondScreen: a window of the second screen.
    virtual void SetSecondScreen(bool on) { (void)on; }
    // m_SecondScreenBound: bound to a bed by the second screen; UnbindBed clears it.
    virtual void SetSecondScreenBound(bool on) { (void)on; }
};

// The stored parts of the shown record as the server sends them: the live
// record's datasets read again, and the replies about a stopped copy.
class IMonitorDatasetReceiver {
public:
    virtual ~IMonitorDatasetReceiver() = default;
    virtual void ReloadDocumentDatasets() = 0;
    virtual void ReceiveDatasetReply(const MemNode* message) = 0;
};

// A CTG monitoring window in all its roles: the live view, the alarm view
// (IAlarmWindow) and the dataset receiver. The dispatcher registers and
// finds windows by this type; a caller that needs one role takes that one.
class IMonitorWindow : public IMonitorLiveView, public IAlarmWindow, public IMonitorDatasetReceiver {
public:
    ~IMonitorWindow() override = default;
};

// A monitoring window whose stopped record may move to another bed: what the
// change-bed dialog and the placement (a reserved bed that comes on line)
// ask of it.
class IChangeBedWindow {
public:
    virtual ~IChangeBedWindow() = default;
    // The stopped record ended at most 2250 points ago; otherwise the refusal
    // is shown and the reservation dropped.
    virtual bool CanChangeBed() = 0;
    // Moves the stopped record to the target bed, then closes the stopped window.
    virtual void SendChangeBed(const QString& docId, int targetBed) = 0;
    // m_PreChangeBedNo: the bed reserved by a pre-change, 0 none.
    virtual int PreChangeBedNo() const = 0;
    virtual void SetPreChangeBedNo(int bed) = 0;
    // The texts of DBTextDocID and DBTextBedNo.
    virtual QString DocIdText() const = 0;
    virtual QString BedNoText() const = 0;
    // LabelStopInfo's caption.
    virtual void SetStopInfoText(const QString& text) = 0;
};

class IBedTile : public IAlarmTile {
public:
    virtual ~IBedTile() = default;
    virtual void ReceiveServerData(const MemNode* message) = 0;
    // The repaint tick: the bed's new values.
    virtual void RedrawNewData() {}
    virtual void RefreshState() = 0;
    virtual void RefreshPatient() = 0;
    virtual void ResetWarnColor() = 0;

    // The alarm text the slot of that level shows (see SetWarnText).
    virtual QString GetWarnText(int level) const = 0;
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

// A form that takes server replies: the whole message, on the main thread.
class IServerReplyReceiver {
public:
    virtual ~IServerReplyReceiver() = default;
    virtual void ReceiveServerData(const MemNode* message) = 0;
};

// The records archive's printing of a server report request [1,118].
class IReportRequestReceiver {
public:
    virtual ~IReportRequestReceiver() = default;
    virtual void PrintRequestedReport(const MemNode* message) = 0;
};

// The open forms as the dispatcher hands replies to them by class name
// ("TFrmDocManager"). The shell implements it over its live forms; without
// one every such reply is dropped (and logged).
class IServerReplyRouter {
public:
    virtual ~IServerReplyRouter() = default;
    // The oldest open form of the class that takes replies; false when none.
    virtual bool ToFirstForm(const QString& className, const MemNode* message) = 0;
    // Every open form and window of the class that takes replies; how many.
    virtual int ToEveryForm(const QString& className, const MemNode* message) = 0;
    // The oldest open form of the class that prints report requests; null when none.
    virtual IReportRequestReceiver* FirstReportReceiver(const QString& className) = 0;
};
