/*
 * Carries the life of a print dialog: a PDF document on demand, the bracket around each print
 * request, and one closing step. BeginPrintRequest, ShowOrPrint and EndPrintRequest belong
 * together in that order. Both done() and a derived destructor lead to FormClose, and m_Closed
 * keeps the second from repeating the first.
 */
#include "uVitalDialogFrame.h"

#include <QAbstractButton>
#include <QVariant>
#include <stdexcept>

#include "uLog.h"
#include "uMessageBoxService.h"
#include "uPageForm.h"
#include "uPdfDocument.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"

TVitalDialogFrame::TVitalDialogFrame() : QDialog(nullptr) {}

TVitalDialogFrame::~TVitalDialogFrame() {
    // The module must not keep a document this dialog owned.
    if (m_OwnPdf && pdfDocument() == m_OwnPdf.get()) pdfDocument() = nullptr;
}

void TVitalDialogFrame::EnsurePdfDocument() {
    if (pdfDocument()) return;
    m_OwnPdf = std::make_unique<TPdfDocument>();
    pdfDocument() = m_OwnPdf.get();
}

bool TVitalDialogFrame::BeginPrintRequest(QAbstractButton* sender) {
    if (PrintSettings().PrintType) EnsurePdfDocument();
    if (sender) sender->setEnabled(false);
    // A null sender counts as a direct print.
    return sender && sender->property("Tag").toInt() == 1;
}

void TVitalDialogFrame::EndPrintRequest(QAbstractButton* sender) {
    if (sender) sender->setEnabled(true);
}

void TVitalDialogFrame::ShowOrPrint(const std::function<std::unique_ptr<TPageForm>()>& make, bool preview,
                                    const std::function<void(TPageForm&)>& finished) {
    try {
        std::unique_ptr<TPageForm> form = make();
        if (preview) {
            TPageForm* shown = form.release();  // frees itself when closed
            // Connected before exec, which returns only after the form has closed. The callback is
            // copied into the connection.
            if (finished) connect(shown, &QDialog::finished, this, [shown, finished] { finished(*shown); });
            shown->exec();
        } else {
            form->sbnPrintClick();
            if (finished) finished(*form);
            form->sbnCloseClick();
            form.reset();  // its pending deferred delete dies with it
        }
    } catch (const std::exception& e) {
        // Failures stop here, so the caller still reaches EndPrintRequest and its button comes
        // back.
        KV_LOG_ERROR("print", "page form failed: %s", e.what());
        ShowMessageBox(this, QStringLiteral("错误"), QString::fromUtf8(e.what()), QMessageBox::Critical);
    }
}

void TVitalDialogFrame::done(int result) {
    if (!m_Closed) FormClose();
    QDialog::done(result);
}

void TVitalDialogFrame::FormClose() {
    m_Closed = true;
    // The shared pointer is cleared before the document is freed, so it never points at a dead
    // one.
    pdfDocument() = nullptr;
    m_OwnPdf.reset();
    WriteSettings();
}
