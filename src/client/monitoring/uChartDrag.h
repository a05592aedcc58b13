#pragma once
// Dragging the monitoring window's chart back in time: a press arms the
// click, a move of more than 10 px after more than 100 ms scrolls by the
// distance moved (to the right goes back in time) and makes the press a
// drag instead of a click. Times come from a steady millisecond clock.
#include <QPoint>
#include <cstdint>
#include <functional>

#include "uSteadyClock.h"

class TChartDrag {
public:
    using TClock = TSteadyClock;

    static constexpr int kMinDragMs = 100;
    static constexpr int kMinDragPx = 10;
    // Samples of look-back before live drawing pauses for long.
    static constexpr int kNearEndSamples = 74;

    // What a move asks of the scroll bar.
    struct TStep {
        bool Scroll = false;
        // The first drag of a look-back: range 1..Maximum, position Maximum.
        bool StartScrollMode = false;
        int Maximum = 1;
        int Delta = 0;  // added to the position
    };

    explicit TChartDrag(TClock clock = {});

    // m_ClickPending: the press is still a click (ToggleToolbars acts on it).
    bool ClickPending() const { return m_ClickPending; }
    void SetClickPending(bool pending) { m_ClickPending = pending; }
    int RightClickX() const { return m_RightClickX; }
    QPoint PressPoint() const { return m_PressPoint; }
    bool Dragging() const { return m_DragTick != 0; }

    void MouseDown(Qt::MouseButton button, QPoint at, int cursorX);
    // lastDrawnPos: the renderer's last drawn sample; chartWidth in samples;
    // scrollMode: the window looks back already (its scroll bar has a range).
    TStep MouseMove(int cursorX, int lastDrawnPos, int chartWidth, bool scrollMode);
    void MouseUp(Qt::MouseButton button, int cursorX);
    // The archive's release: ends a left drag and gives the distance still to
    // scroll when the cursor moved more than 10 px since the last step (else 0).
    int MouseUpDelta(Qt::MouseButton button, int cursorX);

    // m_LiveDrawDelay after the scroll position changed: 0 while more than
    // 74 samples lie between the page's end and the maximum, else 20.
    static int LiveDrawDelayFor(int position, int maximum, int page);

private:
    std::int64_t Now() const;

    TClock m_Clock;
    bool m_ClickPending = false;
    std::int64_t m_DragTick = 0;
    int m_DragFrom = 0;
    int m_DragTo = 0;
    int m_RightClickX = 0;
    QPoint m_PressPoint;
};
