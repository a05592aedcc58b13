/*
 * Collects marks per bed and hands each marked bed to the redraw callback once per tick. The first
 * mark starts a single-shot timer, later ones widen what the bed has gathered, and the flush
 * empties a slot before calling back.
 */
#include "uRepaintTimer.h"

#include <algorithm>

TRepaintTimer::TRepaintTimer(TRedraw redraw, int periodMs, QObject* parent)
    : QObject(parent), m_Redraw(std::move(redraw)) {
    m_Timer.setSingleShot(true);
    m_Timer.setInterval(periodMs);
    connect(&m_Timer, &QTimer::timeout, this, &TRepaintTimer::Flush);
}

TRepaintTimer::TDirty* TRepaintTimer::Slot(int bed) {
    if (bed <= 0 || bed >= kBeds) return nullptr;
    // A running timer is left alone: restarting it at each mark would push the tick back as long
    // as data kept coming.
    if (!m_Timer.isActive()) m_Timer.start();
    return &m_Dirty[bed];
}

void TRepaintTimer::MarkTile(int bed) {
    if (TDirty* dirty = Slot(bed)) dirty->Tile = true;
}

void TRepaintTimer::MarkWindows(int bed, int first, int last) {
    TDirty* dirty = Slot(bed);
    if (!dirty) return;
    if (!dirty->Windows) {
        dirty->First = first;
        dirty->Last = last;
    } else {
        dirty->First = std::min(dirty->First, first);
        dirty->Last = std::max(dirty->Last, last);
    }
    dirty->Windows = true;
    ++dirty->Records;
}

void TRepaintTimer::Flush() {
    m_Timer.stop();
    for (int bed = 1; bed < kBeds; ++bed) {
        if (!Dirty(bed)) continue;
        // Taken first: a redraw that brings new data marks the bed again.
        const TDirty dirty = m_Dirty[bed];
        m_Dirty[bed] = {};
        if (m_Redraw) m_Redraw(bed, dirty);
    }
}
