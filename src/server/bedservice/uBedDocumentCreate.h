#pragma once
// Fills a bed's document with a record and makes the matching rows: the new
// document set of a start or a preparation (empty datasets, the bed's
// settings, a placeholder document row, tables 10 and 11 to every client),
// and the change of bed, which continues a stopped record of another bed on
// this one from the position its start time gives.
//
// The datasets are touched under the document's lock only; statements bind
// every value.
#include <QString>
#include <optional>
#include <string>

#include "uBedServiceLinks.h"
#include "uDateTime.h"
#include "uRecordLife.h"

class CellClient;
class TDocumentRequests;
class TServerDataModule;
struct MemNode;

// Points of a record: one every 0.8 s, at most 48 hours.
constexpr int kChangeBedLastPoint = 215999;

class TBedDocumentCreate {
public:
    TBedDocumentCreate(TServerDataModule* module, TDocumentRequests* requests, TBedLookup beds);

    // The new document set of the bed; withStartLine writes the start's
    // INFO line, prepare marks the set as prepared before the lock goes.
    // True when the document row was saved and the tables went out.
    // The row's happen_time is now unless given (a record fetched from a monitor).
    bool NewDocumentSet(int bed, TBedDocument* doc, bool withStartLine, bool prepare,
                        std::optional<TDateTime> happen = std::nullopt);
    // DocumentCommand 8.
    void DoDocumentInit(CellClient* client, MemNode* message);
    // Continues record docId of sourceBed on doc's bed; true when the bed then
    // records (the moved record, or its prepared set). Refused when the record
    // is unknown or its position lies before its stored points or beyond the
    // channels. The caller marks the row.
    // confirm: the move's own database mark; when it fails the move is undone.
    [[nodiscard]] bool ChangeBedPro(TBedDocument* doc, int sourceBed, const QString& docId,
                                    const TRecordLife::TConfirm& confirm = {});

    // The placeholder patient and a placeholder document row of the bed at
    // the given time, when its document holds no patient row yet; true when
    // a row was made.
    bool AutoCreateDocumentByDataTime(int bed, TDateTime when);
    bool AutoCreateDocument(int bed) { return AutoCreateDocumentByDataTime(bed, NowDateTime()); }
    void SetBedDocumentID(int bed, const QString& docId, const QString& pId);

    // The point position of a record that started at start, now.
    static int ChangeBedPosition(TDateTime start, TDateTime now);

private:
    TBedDocument* Bed(int bed) const;
    void ReadBedSettings(TBedDocument* doc, int bed);

    TServerDataModule* m_Module;
    TDocumentRequests* m_Requests;
    TBedLookup m_Beds;
};
