#pragma once

// What every vital-sign selection dialog does alike around its own
// controls: the job's printer, the PDF document it creates when the module
// has none, the frame of a print request (the pressed button disabled
// while it runs, the page form shown modally or printed and freed, a
// failure shown), and saving its settings once, when it closes or is
// destroyed.

#include <QDialog>
#include <functional>
#include <memory>

#include "uJobPrinter.h"

class QAbstractButton;
class TPageForm;
class TPdfDocument;

class TVitalDialogFrame : public QDialog {
    Q_OBJECT
public:
    ~TVitalDialogFrame() override;
    TJobPrinter& JobPrinter() { return m_Printer; }
    void done(int result) override;

protected:
    TVitalDialogFrame();

    // The module's PDF document, created (owned here) when there is none.
    void EnsurePdfDocument();
    // Starts a request of the pressed button (null from code): the PDF
    // document when the job writes PDF, the button disabled; true for a
    // preview (the button's Tag 1).
    bool BeginPrintRequest(QAbstractButton* sender);
    static void EndPrintRequest(QAbstractButton* sender);
    // The page form made by make: shown modally (it frees itself when
    // closed) or printed whole, closed and freed. finished sees the form
    // when it is done, closed from its preview or printed.
    void ShowOrPrint(const std::function<std::unique_ptr<TPageForm>()>& make, bool preview,
                     const std::function<void(TPageForm&)>& finished = {});
    // Drops the PDF document and saves the settings, once; a dialog's
    // destructor calls it while its own steps still run.
    virtual void FormClose();
    virtual void WriteSettings() = 0;

    TJobPrinter m_Printer;
    bool m_Closed = false;

private:
    std::unique_ptr<TPdfDocument> m_OwnPdf;
};
