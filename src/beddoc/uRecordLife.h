#pragma once
// The life of one bed's record: recording, begun (a start only switches
// recording on) and stopped, with the start and stop times and the changed
// document id. The only code that writes these flags. Every step that can
// fail takes a confirmation that runs while the step stands; a failed
// confirmation puts the flags back as they were before the call, so a caller
// never restores them by hand.
//
// Steps are serialised by an internal mutex (a leaf lock: the confirmation
// runs outside it). Readers load the flags without a lock.
#include <atomic>
#include <functional>
#include <mutex>

#include "uDateTime.h"

class TRecordLife {
public:
    // A step that must succeed for the life change to stand (a database
    // mark, a new document row). Empty: always succeeds.
    using TConfirm = std::function<bool()>;

    // A step says whether the change happened, so no caller drops it.
    enum class [[nodiscard]] TStep{
        Done,     // the change stands
        Refused,  // not allowed in the current state; nothing changed
        Failed,   // the confirmation failed; the flags are as before the call
    };

    // Starts a new record at the given time (refused while recording).
    TStep Start(TDateTime at, const TConfirm& confirm = {});
    // Ends the record: the confirmation runs first, the flags change only when
    // it succeeds. A stopped record may be stopped again (the stop time moves).
    TStep Stop(TDateTime at, const TConfirm& confirm = {});
    // A begun record becomes the running record; refused unless begun and
    // stopped. The start time stays that of the begun record.
    TStep Resume(const TConfirm& confirm = {});
    // The record is begun: its datasets are ready and a start only switches
    // recording on. Leaves recording and stopped as they are.
    void MarkBegun();
    // A record moved here from another bed runs again: a start at the
    // record's own start time, confirmed by the move's database mark.
    TStep MarkMoved(TDateTime recordStart, const TConfirm& confirm = {});
    // The stored record the monitor still holds runs on: recording from the
    // record's own start, nothing begun; refused while recording.
    TStep Continue(TDateTime recordStart);

    // The client mirrors the server's flag (a history block, a copied record).
    void SetRecording(bool on);

    bool Recording() const { return m_Start.load(std::memory_order_acquire); }
    bool Begun() const { return m_RecordStarted.load(std::memory_order_acquire); }
    bool Stopped() const { return m_RecordStopped.load(std::memory_order_acquire); }
    TDateTime StartTime() const { return m_StartTime.load(std::memory_order_acquire); }
    TDateTime StopTime() const { return m_StopTime.load(std::memory_order_acquire); }
    // The stored record's own start (read back from its document row).
    void SetStartTime(TDateTime at) { m_StartTime.store(at, std::memory_order_release); }

    // The document id changed and is not yet written into the datasets.
    void MarkDocIdChanged() { m_DocIdChanged.store(true, std::memory_order_release); }
    void ClearDocIdChanged() { m_DocIdChanged.store(false, std::memory_order_release); }
    bool DocIdChanged() const { return m_DocIdChanged.load(std::memory_order_acquire); }
    // True once for each change: the saver propagates the id.
    bool TakeDocIdChanged() { return m_DocIdChanged.exchange(false, std::memory_order_acq_rel); }

private:
    struct TFlags {
        bool Start, Started, Stopped, DocIdChanged;
        TDateTime StartTime;
    };
    TFlags Save() const;
    void Restore(const TFlags& f);
    void SetRunning(bool begunRecord);
    TStep Confirmed(const TFlags& before, const TConfirm& confirm);

    std::mutex m_StepLock;
    std::atomic<bool> m_Start{false};
    std::atomic<bool> m_RecordStarted{false};
    std::atomic<bool> m_RecordStopped{true};
    std::atomic<bool> m_DocIdChanged{false};
    std::atomic<TDateTime> m_StartTime{0};
    std::atomic<TDateTime> m_StopTime{0};
};
