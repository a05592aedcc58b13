#pragma once
// What the main window asks of the forms of the records archive and of the
// multi-parameter records. They register under their class names; the main
// window reaches them only through these.
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class TBedDocument;
class TClientDataSet;
class TParamDocument;

// The two table operations through which a record form loads and saves.
struct TRecordTableCallbacks {
    // Asks for one table of the record (key 0: the current one); true when sent.
    std::function<bool(int tableId, std::int32_t key)> Load;
    // Sends the dataset's changes; true when nothing was to send or they went out.
    std::function<bool(int tableId, TClientDataSet* dataSet)> Save;
};

// "TFrmDocumentInfo", the patient-document form (component "FrmDocInfo").
class IDocumentInfoForm {
public:
    virtual ~IDocumentInfoForm() = default;
    virtual void SetTableCallbacks(TRecordTableCallbacks callbacks) = 0;
    // "DocManager" or "Monitor".
    virtual void SetOrigin(const QString& origin) = 0;
    // Marked: after a filing the form asks the main window to stop the bed's window.
    virtual void SetMarked(bool marked) = 0;
    // How the form asks the main window to stop the monitoring window of a slot.
    virtual void SetStopMonitorEvent(std::function<void(int window)> stop) { (void)stop; }
    // Loads the document's patient and record; true when the form is ready to show.
    virtual bool ShowDocument(TBedDocument* document) = 0;
    virtual void ShowModal() = 0;
};

// "TFrmDocManager", the records archive on its page.
class IDocManagerForm {
public:
    virtual ~IDocManagerForm() = default;
    virtual void SetOpenRecordCallback(std::function<void(TBedDocument*)> open) = 0;
    virtual void SearchRecentRecords() = 0;
    // Its own operations: the patient-document form's while the archive page is shown.
    virtual TRecordTableCallbacks TableCallbacks() = 0;
    // Whether an open monitoring window shows the record live (the main
    // window's); without one no record counts as monitored.
    virtual void SetMonitoredCheck(std::function<bool(qint64 docId)> check) { (void)check; }
};

// The main window's records not filed under a patient, as the exit check
// found them, and the editor that files one ("TFrmExitFindNoDoc" reads them).
class IUnfiledRecords {
public:
    virtual ~IUnfiledRecords() = default;
    virtual const std::vector<TBedDocument*>& UnfiledDocuments() const = 0;
    virtual void OpenDocInfo(TBedDocument* document) = 0;
};

// "TFrmParamInfo", the multi-parameter record form (component "FrmParamInfo").
class IParamInfoForm {
public:
    virtual ~IParamInfoForm() = default;
    virtual void SetTableCallbacks(TRecordTableCallbacks callbacks) = 0;
    // Asks for the document's record; once it is there, fills the form and
    // calls shown. A silent server (2 s) gets the "OutOfTime" notice.
    virtual void ShowDocument(TParamDocument* document, std::function<void()> shown) = 0;
    // The multi-parameter bed (m_BedNo) of the document shown last.
    virtual int DocumentBedNo() const = 0;
};

// "TFrmParamManager", the multi-parameter record manager on its page.
class IParamManagerForm {
public:
    virtual ~IParamManagerForm() = default;
    virtual void SetOpenRecordCallback(std::function<void(TParamDocument*)> open) = 0;
    virtual void Refresh() = 0;
    virtual TRecordTableCallbacks TableCallbacks() = 0;
};
