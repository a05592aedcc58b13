#pragma once
// What a form opened for one bed's record offers the window that opens it:
// the analysis, report and partogram forms of the later subsystems implement
// it and register under their class names with TClientFormRegistry. The
// window makes the form by name, hands it the record and its events and runs
// it modally. (The patient-document form is the main window's: see
// IDocumentInfoForm.)
#include <functional>

class QString;
class QWidget;
class TBaseForm;
class TBedDocument;
class TClientDataSet;

class IBedDocumentForm {
public:
    // Reload or save of the form's own dataset, done by the window.
    using TEvent = std::function<void()>;
    // Save of the form's dataset by the window: true when it was sent.
    using TSaveEvent = std::function<bool()>;
    // A dataset of the record saved as a change set: SaveBedDataset(table, dataset).
    using TDatasetSaveEvent = std::function<bool(int table, TClientDataSet* dataset)>;

    virtual ~IBedDocumentForm() = default;
    // Who opens the form, set before the record: 1 the archive window, 0
    // (the default) a monitoring window.
    virtual void SetOpenMode(int mode) { (void)mode; }
    virtual void SetBedDocument(TBedDocument* doc) = 0;
    // 0 the live record, 1 a stopped copy (no events).
    virtual void SetSaveMode(int mode) { (void)mode; }
    virtual void SetReloadEvent(TEvent event) { (void)event; }
    virtual void SetSaveEvent(TSaveEvent event) { (void)event; }
    virtual void SetDatasetSaveEvent(TDatasetSaveEvent event) { (void)event; }
    // Runs the form modally; its result.
    virtual int ShowModal() = 0;
    // Renders, stores and uploads the record's report unattended (the
    // server's report request) without holding the window thread; finished
    // runs on that thread once the pass is over (at once where there is
    // nothing to do) and the caller frees the form and the record then.
    // Forms that make no report only call finished.
    virtual void AutoPrintAndUpload(TEvent finished) {
        if (finished) finished();
    }
};

// A new form of the class owned by the opener, as its record form; none (a
// WARN under logTag and the opener's "此功能尚未提供：%s" box) when the class
// is not registered or offers no record operations. widget: the form to free.
IBedDocumentForm* MakeBedDocumentForm(TBaseForm& opener, const QString& className, QWidget*& widget,
                                      const char* logTag);
