#pragma once
// The record a monitoring window shows: the dispatcher's live document of its
// bed (borrowed), or after a stop the window's own copy of that record
// (owned). A window rebound after a stop holds both until it closes. The
// record commands of the window take the document they act on from here and
// ask it of the kind of record, so one command serves both kinds.
//
// Thread contract: main thread only, as the window that holds it.
#include <cstdint>
#include <memory>

#include "uMemPool.h"

class TBedDocument;

class TShownRecord {
public:
    enum class TKind { Live, Stopped };

    // What a record command does differently for the two kinds of record.
    struct TRules {
        // The save mode a scoring form gets: 0 into the live record, 1 into the copy.
        int SaveMode;
        // A result filed by a form closes the window by its close timer
        // (the copy, with timed closing on) and is saved only then.
        bool FiledResultCloses;
    };
    static const TRules& RulesOf(TKind kind);

    TShownRecord();
    ~TShownRecord();
    TShownRecord(const TShownRecord&) = delete;
    TShownRecord& operator=(const TShownRecord&) = delete;

    // The dispatcher's document of the bed bound now (not owned); a kept copy stays.
    void BindLive(TBedDocument* doc) { m_Live = doc; }
    void DropLive() { m_Live = nullptr; }
    // The record stopped: the window's copy replaces the live document.
    void KeepStopped(std::unique_ptr<TBedDocument> copy);
    void DropStopped();

    TBedDocument* Live() const { return m_Live; }
    TBedDocument* Stopped() const { return m_Stopped.get(); }
    // The document a command acts on when both are held: the one named first.
    TBedDocument* LiveFirst() const;
    TBedDocument* StoppedFirst() const;

    TKind KindOf(const TBedDocument* doc) const;
    bool IsStopped(const TBedDocument* doc) const { return KindOf(doc) == TKind::Stopped; }
    const TRules& Rules(const TBedDocument* doc) const { return RulesOf(KindOf(doc)); }
    // The document is still one the window holds (checked after every wait
    // that pumps messages: the bed may be let go or the copy dropped inside).
    bool Holds(const TBedDocument* doc) const;

    // The request of one stored table of the record: the live document's own
    // request, or for the copy one that names the window's slot. Empty for a
    // document the window does not hold.
    TMemNodeHandle DatasetRequest(TBedDocument* doc, std::uint8_t table, std::int32_t key) const;

private:
    TBedDocument* m_Live = nullptr;
    std::unique_ptr<TBedDocument> m_Stopped;
};
