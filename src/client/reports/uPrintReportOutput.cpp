// The CTG report's output road: print all, print this page and the
// unattended report of a cloud record; the page bitmaps, the PDF, its
// upload, the report upload notice and the wait dialog. The pages are
// printed one per turn of the event loop and the PDF and its transfer run on
// a worker thread, so the frame timer and the alarms go on meanwhile; while a
// pass runs the print buttons are disabled and the window stays open.
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <exception>

#include "uAssessmentPrinting.h"
#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientProgramFolder.h"
#include "uLoadForm.h"
#include "uLog.h"
#include "uMessageBoxService.h"
#include "uPrintFrxReport.h"
#include "uPrintReportForm.h"
#include "uReportNotice.h"
#include "uReportResult.h"
#include "uReportUpload.h"

namespace {

const char* const kPrintAllTag = "TFrmPrintReportForm::sbnPrintClick";
const char* const kPrintThisTag = "TFrmPrintReportForm::sbnPrintThisClick";
const char* const kAutoTag = "TFrmPrintReportForm::AutoPrintAndUpload";

// Null stands for no record, a closed or empty dataset and an unfound field alike, so callers test
// the pointer before they read the value.
TField* DocField(TBedDocument* document, const char* name) {
    TClientDataSet* doc = document ? document->CdsDocument() : nullptr;
    if (!doc || !doc->Active() || doc->IsEmpty()) return nullptr;
    return doc->FindField(QString::fromLatin1(name));
}

}  // namespace

// State of one pass. Each callback holds it by shared_ptr, so it outlives the function that
// started it across timers, dialogs and the upload; the button still belongs to the form.
struct TFrmPrintReportForm::TRoad {
    TCommand Command = TCommand::All;
    QToolButton* Button = nullptr;
    const char* Tag = kPrintAllTag;
    // Stays empty unless the result dialog was shown.
    QString Result;
    QString DocId;
    bool Upload = false;
    bool Bitmaps = false;  // the pages of a HIS record become the PDF
    int Page = 0;          // the next page index of print all
    // The server's report request: pages stored, not printed, no boxes;
    // Finished runs when the pass is over.
    bool Unattended = false;
    TEvent Finished;
};

// Any non-null value counts, a stored 0 included; the number itself is not looked at.
bool TFrmPrintReportForm::IsCloud() const {
    TField* f = DocField(m_BedDocument, "IsCloud");
    return f && !f->IsNull();
}

bool TFrmPrintReportForm::IsHis() const {
    TField* f = DocField(m_BedDocument, "IsHis");
    return f && !f->IsNull();
}

// A missing or null status reads as 0. The value 1 blocks the unattended pass, and blocks the
// upload of a manual one unless UploadReportAgain is set.
int TFrmPrintReportForm::PostStatus() const {
    TField* f = DocField(m_BedDocument, "post_status");
    return f && !f->IsNull() ? f->AsInteger() : 0;
}

QString TFrmPrintReportForm::DocId() const {
    TField* f = DocField(m_BedDocument, "doc_id");
    return f && !f->IsNull() ? f->AsString().trimmed() : QString();
}

// The number is zero-based: the first page of record 1234 is Doc/1234_0.bmp.
QString TFrmPrintReportForm::BitmapPath(int page) const {
    return QDir(ClientProgramFolder()).filePath(QStringLiteral("Doc/%1_%2.bmp").arg(DocId()).arg(page));
}

// A failed save throws, so the caller's catch ends the pass before an upload could miss a page.
void TFrmPrintReportForm::SavePreviewBitmap(const QString& path, const char* tag, bool logged) {
    if (!m_Preview.save(path, "BMP")) throw std::runtime_error("the page bitmap cannot be written");
    // The file name holds only the record id.
    if (logged) KV_LOG_INFO(tag, "HISReportMakeBmpPath:%s", path.toUtf8().constData());
}

void TFrmPrintReportForm::sbnPrintClick() {
    StartRoad(TCommand::All);
}

void TFrmPrintReportForm::sbnPrintThisClick() {
    StartRoad(TCommand::ThisPage);
}

// The tick moves only when a pass is let through, so refused clicks do not prolong the wait. After
// a start at 10000, a click at 11000 is refused (1000 < 1500) and one at 11500 passes if the first
// pass is over. Both print buttons and the unattended report share this tick.
bool TFrmPrintReportForm::PassRepeatGuard(QToolButton* button) {
    const std::int64_t now = ClockNow(m_Clock);
    if (m_Printing || !button->isEnabled() || now - m_LastPrintTick < kPrintRepeatMs) return false;
    m_LastPrintTick = now;
    return true;
}

void TFrmPrintReportForm::StartRoad(TCommand command) {
    if (!m_BedDocument || !m_CurReport) return;
    auto road = std::make_shared<TRoad>();
    road->Command = command;
    road->Button = command == TCommand::All ? sbnPrint : sbnPrintThis;
    road->Tag = command == TCommand::All ? kPrintAllTag : kPrintThisTag;
    const bool again = m_ClientConfig && m_ClientConfig->UploadReportAgain;
    if (!again && IsHis() && PostStatus() == 1)
        ShowMessageBox(nullptr, GetText(QStringLiteral("Prompt"), QStringLiteral("提示")),
                       QStringLiteral("His已有该档案信息，本次打印不上传至His"), QMessageBox::Warning,
                       QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    // Tested after the message box, so the state judged is the one at the moment the pass begins.
    if (!PassRepeatGuard(road->Button)) return;
    m_Printing = true;
    road->Button->setEnabled(false);
    // A HIS record with status 0 is uploaded; with status 1 only when UploadReportAgain is set.
    // Other records are just printed.
    road->Upload = IsHis() && (PostStatus() != 1 || again);
    road->DocId = DocId();
    if (road->Upload && !IsPlainDocId(road->DocId)) {
        KV_LOG_ERROR(road->Tag, "the report is printed, not uploaded: the record id \"%s\" is no number",
                     road->DocId.left(40).toUtf8().constData());
        road->Upload = false;
    }
    // Wider than Upload: a HIS record already posted and not from the cloud still gets its bitmaps
    // from print all, though nothing is sent.
    road->Bitmaps = road->Upload || (IsHis() && !IsCloud());
    try {
        // mkdir returns false rather than throwing when the folder exists, so the result is
        // ignored; a folder that is really absent shows up when the first bitmap is saved.
        QDir(ClientProgramFolder()).mkdir(QStringLiteral("Doc"));
    } catch (const std::exception& e) {
        RoadFailed(road, e.what());
        return;
    }
    TField* his = DocField(m_BedDocument, "IsHis");
    // Print all asks only when IsHis equals 1, while print this page asks for any non-null value.
    const bool askResult = m_ClientConfig && m_ClientConfig->ReportResult &&
                           (command == TCommand::All ? his && !his->IsNull() && his->AsInteger() == 1 : IsHis());
    if (askResult) {
        auto* dialog = new TReportResultForm(this);
        QPointer<TFrmPrintReportForm> self(this);
        dialog->ShowModalThen([self, dialog, road] {
            road->Result = dialog->GetResult();
            dialog->deleteLater();
            if (!self) return;
            // The renderer needs the result before the first page is made, hence the pages start
            // from this callback and not after the dialog call.
            self->m_PrintFrxReport->SetVariable(QStringLiteral("[Result]"), road->Result);
            self->RoadPages(road);
        });
        return;
    }
    RoadPages(road);
}

// Ends a pass without marking the record printed. An unattended pass goes through RoadOver so that
// its Finished callback still runs, and shows no box.
void TFrmPrintReportForm::RoadFailed(std::shared_ptr<TRoad> road, const char* what) {
    KV_LOG_ERROR(road->Tag, "the report is not finished: %s", what);
    if (road->Unattended) {
        RoadOver(road);
        return;
    }
    road->Button->setEnabled(true);
    m_Printing = false;
    ShowError(QString::fromUtf8(what));
}

// The form is released before Finished runs, so the callback finds it idle.
void TFrmPrintReportForm::RoadOver(std::shared_ptr<TRoad> road) {
    road->Button->setEnabled(true);
    m_Printing = false;
    if (road->Finished) road->Finished();
}

void TFrmPrintReportForm::RoadPages(std::shared_ptr<TRoad> road) {
    if (road->Command == TCommand::ThisPage) {
        try {
            const int fetuses = FhrChannels();
            // The last FhrChannels() pages of a cloud record are the three-category ones: with 5
            // pages and 2 channels, pages 4 and 5.
            if (IsCloud() && m_CurPage > m_PageCount - fetuses)
                PrintAssessmentPage(TemplatePath(QStringLiteral("ThreeClass.fr3")));
            else
                PrintPage(m_CurPage);
            // Saved under index 0 whatever the page number, matching the LastIndex of 0 that
            // RoadUpload sets for this command.
            if (road->Upload) SavePreviewBitmap(BitmapPath(0), road->Tag, true);
        } catch (const std::exception& e) {
            RoadFailed(road, e.what());
            return;
        }
        RoadUpload(road);
        return;
    }
    road->Page = 0;
    RoadPage(road);
}

// Handles one page, then queues itself for the next; the call that finds Page at m_PageCount moves
// on to the upload.
void TFrmPrintReportForm::RoadPage(std::shared_ptr<TRoad> road) {
    if (road->Page >= m_PageCount) {
        RoadUpload(road);
        return;
    }
    const int p = road->Page;
    try {
        m_CurPage = p + 1;
        const int fetuses = FhrChannels();
        const bool print = !road->Unattended;
        if ((road->Unattended || IsCloud()) && p + 1 > m_PageCount - fetuses) {
            // Turns the page into a one-based channel: with 5 pages and 2 channels, p = 3 gives 4
            // - 3 = 1 and p = 4 gives 2. The ticks are set before the page is drawn.
            SetAssessmentTicks(p + 1 - (m_PageCount - fetuses));
            DrawAssessmentPage(TemplatePath(QStringLiteral("ThreeClass.fr3")));
            if (road->Bitmaps) SavePreviewBitmap(BitmapPath(p), road->Tag, print);
            if (print) PrintAssessmentPage(TemplatePath(QStringLiteral("ThreeClass.fr3")));
        } else {
            DrawPreviewPage();
            // The bitmap is written from m_Preview, so it has to follow the drawing of this page
            // and precede the next turn.
            if (road->Bitmaps) SavePreviewBitmap(BitmapPath(p), road->Tag, print);
            if (print) PrintPage(p + 1);
        }
        ShowPageLabels();
    } catch (const std::exception& e) {
        RoadFailed(road, e.what());
        return;
    }
    ++road->Page;
    QPointer<TFrmPrintReportForm> self(this);
    QTimer::singleShot(0, this, [self, road] {
        if (self) self->RoadPage(road);
    });
}

void TFrmPrintReportForm::RoadUpload(std::shared_ptr<TRoad> road) {
    if (!road->Upload) {
        RoadEnd(road);
        return;
    }
    TReportUpload job;
    job.DocId = road->DocId;
    // The index of the last bitmap, not a count: 5 pages give 4, for files _0 to _4.
    job.LastIndex = road->Command == TCommand::All ? m_PageCount - 1 : 0;
    job.Result = road->Result;
    job.Kind = road->Unattended ? kNoticeKindCloud : kNoticeKindHis;
    job.LogTag = road->Tag;
    job.LogPdfSize = !road->Unattended;
    QPointer<TFrmPrintReportForm> self(this);
    UploadReport(*this, m_BedDocument, job, [self, road](const TReportUploadResult& done) {
        if (!self) return;
        if (road->Unattended) {
            self->RoadEnd(road);
            return;
        }
        // A refused upload frees the form here and skips RoadEnd, so the record is not marked
        // printed.
        if (done.Refused) {
            road->Button->setEnabled(true);
            self->m_Printing = false;
            return;
        }
        auto* dialog = new TFrmLoadForm(self);
        dialog->SetBedDocument(self->m_BedDocument);
        dialog->SetNoticeKind(kNoticeKindHis);
        dialog->SetNoticeText(done.NoticeText);
        // The pass stays open until the wait dialog closes; only then is the record marked and the
        // button enabled.
        dialog->ShowModalThen([self, dialog, road] {
            dialog->deleteLater();
            if (self) self->RoadEnd(road);
        });
    });
}

// Marks the record before RoadOver, so Finished runs after the mark.
void TFrmPrintReportForm::RoadEnd(std::shared_ptr<TRoad> road) {
    MarkRecordPrinted(*m_BedDocument, road->Tag);
    RoadOver(road);
}

void TFrmPrintReportForm::AutoPrintAndUpload(TEvent finished) {
    auto done = [&finished] {
        if (finished) finished();
    };
    // The guard comes last in the chain, so a call turned away by an earlier test does not use up
    // the repeat interval.
    if (!m_BedDocument || !m_CurReport || PostStatus() == 1 || !PassRepeatGuard(sbnPrint)) {
        done();
        return;
    }
    const QString docId = DocId();
    if (!IsPlainDocId(docId)) {
        KV_LOG_ERROR(kAutoTag, "no report: the record id \"%s\" is no number", docId.left(40).toUtf8().constData());
        done();
        return;
    }
    auto road = std::make_shared<TRoad>();
    road->Button = sbnPrint;
    road->Tag = kAutoTag;
    road->DocId = docId;
    road->Upload = true;
    road->Bitmaps = true;
    road->Unattended = true;
    // After this move the done helper must not be used; from here on the callback runs through
    // RoadOver, also on failure.
    road->Finished = std::move(finished);
    m_Printing = true;
    sbnPrint->setEnabled(false);
    try {
        // No user picks a range here, so the form's own selection handlers set it before the first
        // page is drawn.
        m_SelState = 1;
        BitBtnSelLeftClick();
        BitBtnSelRightClick();
        m_SelState = 2;
        QDir(ClientProgramFolder()).mkdir(QStringLiteral("Doc"));
    } catch (const std::exception& e) {
        RoadFailed(road, e.what());
        return;
    }
    // Enters the page loop directly: Command defaults to All and Page to 0, and no result is asked
    // for.
    RoadPage(road);
}
