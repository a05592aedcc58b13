#pragma once
// The second monitor's window: a grid of CTG monitoring windows. The first
// windows show the beds pinned to it; the others show the remaining
// monitored beds in turn, moving on every 30 s. It closes itself when it
// finds itself moved onto the first monitor (the second one went away).
// Main thread only.
#include <functional>
#include <vector>

#include "uClientBaseForm.h"

class QTimer;
class QWidget;
class IMonitorWindow;
class TBedDocument;

class TFrmClientSecond : public TClientBaseForm {
    Q_OBJECT
public:
    static constexpr int kRotationMs = 30000;
    static constexpr int kCloseCheckMs = 2000;
    static constexpr int kLastBed = 201;

    // owner: the main window, whose dispatcher holds the bed documents.
    explicit TFrmClientSecond(QWidget* owner);

    // The bed documents by number; the owner's dispatcher unless set.
    void SetDocumentSource(std::function<TBedDocument*(int bed)> source) { m_Documents = std::move(source); }

    void AddFixedBed(int bed);
    void RemoveFixedBed(int bed);
    // True (and the notice with the pinned beds) when every window holds a pinned bed.
    bool IsFixedListFull();
    bool IsNotPinned(int bed) const;
    int CountMonitoredBeds() const;
    int FindNextBed();

    // A monitoring window's pin box (cbMoveSecScreenClick) clicked to
    // `ticked`: the box's new state. Only a recording live bed is pinned; a
    // full list shows its own notice alone. A box cleared in code runs the
    // handler again as cleared, which marks the pinned list changed.
    static bool MonitorWindowPinClick(TFrmClientSecond* form, TBedDocument* live, bool stoppedShown,
                                      bool ticked);

    const std::vector<int>& FixedBeds() const { return m_FixedBeds; }
    bool FixedChanged() const { return m_FixedChanged; }
    int NextBed() const { return m_NextBed; }
    // The monitoring windows of PanelMonitor in their order.
    std::vector<IMonitorWindow*> Windows() const;

    // Panel1 and PanelMonitor at the form's size.
    Q_INVOKABLE void ArrangePanels();

    // Published handlers.
    void FormCreate();
    void TimerAutoChangTimer();
    void TimerAutoCloseTimer();
    void FormConstrainedResize();

    QWidget* Panel1;
    QWidget* PanelMonitor;
    QTimer* TimerAutoChang;
    QTimer* TimerAutoClose;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TBedDocument* Document(int bed) const;
    bool IsMonitored(int bed) const;
    void Bind(IMonitorWindow* window, TBedDocument* doc);

    std::function<TBedDocument*(int bed)> m_Documents;
    std::vector<int> m_FixedBeds;
    bool m_FixedChanged = false;
    int m_NextBed = 0;
};
