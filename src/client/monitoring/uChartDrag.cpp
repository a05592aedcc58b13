/*
 * Turns press, move and release events into scroll steps from a start position and a tick, where
 * tick 0 means no left drag is running. MouseDown arms both, and a MouseMove that passes the
 * thresholds restarts them at the current cursor, so successive deltas add up to the distance
 * moved.
 */
#include "uChartDrag.h"

#include <cstdlib>

TChartDrag::TChartDrag(TClock clock) : m_Clock(std::move(clock)) {}

std::int64_t TChartDrag::Now() const {
    const std::int64_t now = ClockNow(m_Clock);
    // 0 means "no drag": a clock that starts at 0 must not disarm it.
    return now == 0 ? 1 : now;
}

void TChartDrag::MouseDown(Qt::MouseButton button, QPoint at, int cursorX) {
    m_ClickPending = true;
    if (button == Qt::LeftButton) {
        m_DragFrom = cursorX;
        m_DragTick = Now();
    } else if (button == Qt::RightButton) {
        m_RightClickX = at.x();
    }
    m_PressPoint = at;
}

TChartDrag::TStep TChartDrag::MouseMove(int cursorX, int lastDrawnPos, int chartWidth, bool scrollMode) {
    TStep step;
    if (m_DragTick == 0) return step;
    m_DragTo = cursorX;
    const std::int64_t now = Now();
    // A refused move leaves the start alone, so small moves add up: 6 px does nothing, but 12 px
    // from the same start scrolls by 12.
    if (now - m_DragTick <= kMinDragMs || std::abs(m_DragTo - m_DragFrom) <= kMinDragPx) return step;
    if (!scrollMode) {
        const int span = lastDrawnPos - chartWidth;
        step.StartScrollMode = true;
        // Last sample 1000 on a width of 800 gives 275; a span below 2 leaves the range at 1.
        step.Maximum = span >= 2 ? span + 75 : 1;
    }
    m_ClickPending = false;
    step.Scroll = true;
    step.Delta = m_DragFrom - m_DragTo;
    m_DragTick = now;
    m_DragFrom = m_DragTo;
    return step;
}

void TChartDrag::MouseUp(Qt::MouseButton button, int cursorX) {
    if (button != Qt::LeftButton) return;
    m_DragTo = cursorX;
    m_DragTick = 0;
}

int TChartDrag::MouseUpDelta(Qt::MouseButton button, int cursorX) {
    if (button != Qt::LeftButton || m_DragTick == 0) return 0;
    const int delta = m_DragFrom - cursorX;
    MouseUp(button, cursorX);
    return std::abs(delta) > kMinDragPx ? delta : 0;
}

int TChartDrag::LiveDrawDelayFor(int position, int maximum, int page) {
    // With maximum 1000 and page 100, position 825 leaves 75 samples and gives 0, while 826 leaves
    // 74 and gives 20.
    return maximum - position - page > kNearEndSamples ? 0 : 20;
}
