// The record's flags and the undo of a step whose confirmation failed.
#include "uRecordLife.h"

// Callers hold m_StepLock, so no other step can change the flags between the loads. The stop time
// is left out because Stop, its only writer, changes nothing before its confirmation has
// succeeded.
TRecordLife::TFlags TRecordLife::Save() const {
    return {m_Start.load(), m_RecordStarted.load(), m_RecordStopped.load(), m_DocIdChanged.load(),
            m_StartTime.load()};
}

// Puts back the whole set, also flags the failed step did not touch; called with m_StepLock held.
void TRecordLife::Restore(const TFlags& f) {
    m_Start.store(f.Start, std::memory_order_release);
    m_RecordStarted.store(f.Started, std::memory_order_release);
    m_RecordStopped.store(f.Stopped, std::memory_order_release);
    m_DocIdChanged.store(f.DocIdChanged, std::memory_order_release);
    m_StartTime.store(f.StartTime, std::memory_order_release);
}

// Resume and Continue pass true, which clears the begun flag; Start passes false and leaves it set
// while recording. Callers hold m_StepLock.
void TRecordLife::SetRunning(bool begunRecord) {
    m_RecordStopped.store(false, std::memory_order_release);
    m_RecordStarted.store(!begunRecord, std::memory_order_release);
    // Last: a reader that sees recording sees the rest of the start.
    m_Start.store(true, std::memory_order_release);
}

// Second half of Start and Resume, entered after they have released m_StepLock. The confirmation
// therefore already sees the new flags and may itself take a step without deadlock. An exception
// restores the flags just as a false result does, then goes on to the caller.
TRecordLife::TStep TRecordLife::Confirmed(const TFlags& before, const TConfirm& confirm) {
    if (!confirm) return TStep::Done;
    bool ok = false;
    try {
        ok = confirm();
    } catch (...) {
        std::lock_guard<std::mutex> lock(m_StepLock);
        Restore(before);
        throw;
    }
    if (ok) return TStep::Done;
    std::lock_guard<std::mutex> lock(m_StepLock);
    Restore(before);
    return TStep::Failed;
}

// The check, the saved copy and the change share one lock, so of two simultaneous starts one is
// refused. The copy is taken before the first store, otherwise a failed confirmation would restore
// the new start time.
TRecordLife::TStep TRecordLife::Start(TDateTime at, const TConfirm& confirm) {
    TFlags before;
    {
        std::lock_guard<std::mutex> lock(m_StepLock);
        if (m_Start.load()) return TStep::Refused;
        before = Save();
        m_StartTime.store(at, std::memory_order_release);
        m_DocIdChanged.store(false, std::memory_order_release);
        SetRunning(false);
    }
    return Confirmed(before, confirm);
}

TRecordLife::TStep TRecordLife::MarkMoved(TDateTime recordStart, const TConfirm& confirm) {
    return Start(recordStart, confirm);
}

// Has no confirmation, so nothing is saved for an undo. Unlike Start it leaves a pending document
// id change in place.
TRecordLife::TStep TRecordLife::Continue(TDateTime recordStart) {
    std::lock_guard<std::mutex> lock(m_StepLock);
    if (m_Start.load()) return TStep::Refused;
    m_StartTime.store(recordStart, std::memory_order_release);
    SetRunning(true);
    return TStep::Done;
}

// Stop clears the begun flag, so a stopped record can be resumed only after MarkBegun has set it
// again.
TRecordLife::TStep TRecordLife::Resume(const TConfirm& confirm) {
    TFlags before;
    {
        std::lock_guard<std::mutex> lock(m_StepLock);
        if (!m_RecordStarted.load() || !m_RecordStopped.load()) return TStep::Refused;
        before = Save();
        SetRunning(true);
    }
    return Confirmed(before, confirm);
}

void TRecordLife::MarkBegun() {
    std::lock_guard<std::mutex> lock(m_StepLock);
    m_RecordStarted.store(true, std::memory_order_release);
}

// The confirmation runs before any flag changes and without the lock, so readers still see
// recording meanwhile, and a false result or an exception needs no undo.
TRecordLife::TStep TRecordLife::Stop(TDateTime at, const TConfirm& confirm) {
    if (confirm && !confirm()) return TStep::Failed;
    std::lock_guard<std::mutex> lock(m_StepLock);
    m_StopTime.store(at, std::memory_order_release);
    m_Start.store(false, std::memory_order_release);
    m_RecordStarted.store(false, std::memory_order_release);
    m_RecordStopped.store(true, std::memory_order_release);
    return TStep::Done;
}

// Sets recording and stopped as opposites; the begun flag and both times keep their values.
void TRecordLife::SetRecording(bool on) {
    std::lock_guard<std::mutex> guard(m_StepLock);
    m_Start.store(on, std::memory_order_release);
    m_RecordStopped.store(!on, std::memory_order_release);
}
