#pragma once
// What the client's windows keep for one bed document, beside the document
// and not in it: the window that shows it, the live records since it was
// shown, the page its patient form opens at, the bed's name, the chart
// position a new event goes to, whether it is a stopped window's copy, and
// the labour-analgesia output state of its window.
//
// Every document the client shows carries its own: a bed's live document in
// the dispatcher's table, a stopped window's copy, the archive's record. It
// is made on first use and goes with its document.
//
// Thread contract: main thread only (the dispatcher, the placement, the
// windows and the forms).
#include <QString>

#include "uBedDocument.h"

class TBedViewState : public TBedDocumentAttachment {
public:
    QString BedName() const { return m_BedName; }
    void SetBedName(const QString& name) { m_BedName = name; }
    // The number of the window that shows the document (0: none).
    int WindowSlot() const { return m_WindowSlot; }
    void SetWindowSlot(int slot) { m_WindowSlot = slot; }
    // Live records counted since a window last took the bed.
    int DataMsgCount() const { return m_DataMsgCount; }
    void SetDataMsgCount(int n) { m_DataMsgCount = n; }
    // The page the patient-document form opens at.
    int Tag() const { return m_Tag; }
    void SetTag(int tag) { m_Tag = tag; }
    // The chart position a new event is entered at (0: none).
    int NewEventPos() const { return m_NewEventPos; }
    void SetNewEventPos(int pos) { m_NewEventPos = pos; }
    bool StoppedCopy() const { return m_StoppedCopy; }
    void SetStoppedCopy(bool copy) { m_StoppedCopy = copy; }
    bool AnalgesiaStartWanted() const { return m_AnalgesiaStartWanted; }
    void SetAnalgesiaStartWanted(bool v) { m_AnalgesiaStartWanted = v; }
    bool AnalgesiaFiled() const { return m_AnalgesiaFiled; }
    void SetAnalgesiaFiled(bool v) { m_AnalgesiaFiled = v; }
    bool AnalgesiaOutput() const { return m_AnalgesiaOutput; }
    void SetAnalgesiaOutput(bool v) { m_AnalgesiaOutput = v; }
    bool UnitConnected() const { return m_UnitConnected; }
    void SetUnitConnected(bool v) { m_UnitConnected = v; }
    bool AnalgesiaBed() const { return m_AnalgesiaBed; }
    void SetAnalgesiaBed(bool v) { m_AnalgesiaBed = v; }

private:
    QString m_BedName;
    int m_WindowSlot = 0;
    int m_DataMsgCount = 0;
    int m_Tag = 0;
    int m_NewEventPos = 0;
    bool m_StoppedCopy = false;
    bool m_AnalgesiaStartWanted = false;
    bool m_AnalgesiaFiled = false;
    bool m_AnalgesiaOutput = false;
    bool m_UnitConnected = true;
    bool m_AnalgesiaBed = false;
};

// The view state of doc, made on its first use.
TBedViewState& ViewState(TBedDocument& doc);
inline TBedViewState& ViewState(TBedDocument* doc) { return ViewState(*doc); }
// Read only: a document without one reads as a new one.
const TBedViewState& ViewState(const TBedDocument& doc);
inline const TBedViewState& ViewState(const TBedDocument* doc) { return ViewState(*doc); }
// A document that takes over another's record (TBedDocument::CopyFrom) takes
// its window and its bed's name too.
void CopyViewState(const TBedDocument& from, TBedDocument& to);
