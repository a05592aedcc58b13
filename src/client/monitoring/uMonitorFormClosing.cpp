// How a monitoring window stops its record and closes: the stop asked from
// outside, the close query with its questions, the close button, the system
// close command, the automatic closing and shrinking, the periodic history
// request and the release of a bed that another window takes. A question
// runs a modal loop, so the decisions after it look at the window again.
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <exception>

#include "KVImagePanel.h"
#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uCommon.h"
#include "uDrawDocument.h"
#include "uLog.h"
#include "uMonitorForm.h"
#include "uMonitorFormSupport.h"
#include "uMonitorMessages.h"
#include "uMonitorRecordRules.h"

using namespace MonitorMessages;

namespace {

// WM_SYSCOMMAND codes the window looks at.
constexpr std::uintptr_t kScDragMove = 0xF012;
constexpr std::uintptr_t kScMenuClick = 0xF093;
constexpr std::uintptr_t kScClose = 0xF060;

}  // namespace

// Has two paths: a stopped record not yet confirmed goes to CloseStoppedWindow, while a live one
// is asked about and then sent the stop command. The question's text depends on whether the record
// is filed, since stopping an unfiled one deletes its data.
void TfrmMonitorForm::StopMonitor() {
    try {
        if (!m_StopConfirmed && m_Record.Stopped()) {
            CloseStoppedWindow();
            return;
        }
        TBedDocument* doc = m_Record.Live();
        if (!doc) return;
        m_CloseAfterStop = true;
        const QString text = IsRecordFiled(doc) ? Text("ConfirmStopMonitor", "确定停止监护")
                                                : Text("StopDelete", "停止监护并删除当前数据");
        QPointer<TfrmMonitorForm> self(this);
        if (Ask(text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Ok) return;
        // The guard is tested before m_Record, because the window itself may be gone after the
        // question. Another record in the bed's place must not receive a stop meant for the first.
        if (!self || m_Record.Live() != doc) return;
        m_StopConfirmed = true;
        // A running ramp would go on raising an output about to stop.
        StopAnalgesiaLoopTimers();
        // The unit's output is taken down before the bed's stop command goes out.
        if (doc->HasAnalgesia()) StopAnalgesiaOutput();
        SendDocumentCommand(TBedCommand::Stop);
    } catch (const std::exception& e) {
        KV_LOG_WARN("TfrmMonitorForm::StopMonitor", "%s", e.what());
    }
}

// Answers whether the window may close at once. For a live recording the answer is false even
// after OK: the stop is only sent here, and the window has to remain until the echo arrives.
bool TfrmMonitorForm::FormCloseQuery() {
    // A second-screen window goes only with its screen, never by a close.
    if (m_SecondScreen) return false;
    if (!m_ConfirmOnClose) return true;
    if (!m_StopConfirmed && m_Record.Stopped()) return ConfirmFilingOnClose();
    TBedDocument* doc = m_Record.Live();
    if (!doc || !doc->IsRecording()) return true;
    // The window stays; the stop's echo closes it (m_CloseAfterStop).
    m_CloseAfterStop = true;
    QPointer<TfrmMonitorForm> self(this);
    if (IsRecordFiled(doc)) {
        if (Ask(Text("ConfirmStopMonitor", "确定停止监护"), QMessageBox::Ok | QMessageBox::Cancel,
                QMessageBox::Cancel) != QMessageBox::Ok)
            return false;
        if (!self || m_Record.Live() != doc) return false;
    }
    StopAnalgesiaLoopTimers();
    if (doc->HasAnalgesia()) StopAnalgesiaOutput();
    SendDocumentCommand(TBedCommand::Stop);
    if (m_Events.MarkDocInfoForm) m_Events.MarkDocInfoForm();
    if (m_Events.ClearBedPanel) m_Events.ClearBedPanel(doc->BedNo());
    return false;
}

// No lets the window close. Yes opens the patient document and keeps the window, as do Cancel and
// an exception. A filed record is not asked about.
bool TfrmMonitorForm::ConfirmFilingOnClose() {
    try {
        TBedDocument* copy = m_Record.Stopped();
        if (IsRecordFiled(copy)) return true;
        QPointer<TfrmMonitorForm> self(this);
        const auto answer = Ask(Text("ConfirmShowInfo", "未建档，是否新建档案？"),
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        if (!self) return false;
        if (answer == QMessageBox::No) return true;
        if (answer != QMessageBox::Yes) return false;
        // With both records present the live one is filed; the stopped copy is used only when
        // there is no live record.
        TBedDocument* target = m_Record.Live() ? m_Record.Live() : m_Record.Stopped();
        // Without the patient-document form the window goes as after NO.
        if (!target || !m_Events.ReopenDocInfo || !m_Events.ReopenDocInfo(target)) return true;
        if (!self) return false;
        if (m_Events.ShowDocInfo) m_Events.ShowDocInfo();
        // The window is checked again after each callback, since a form opened by one may outlast
        // it.
        if (self && m_Events.MarkDocInfoForm) m_Events.MarkDocInfoForm();
        return false;
    } catch (const std::exception& e) {
        KV_LOG_WARN("TfrmMonitorForm::ConfirmFilingOnClose", "%s", e.what());
        return false;
    }
}

// A filed record closes without a question, an unfiled one only after OK. Does nothing when there
// is no stopped record.
void TfrmMonitorForm::CloseStoppedWindow() {
    try {
        TBedDocument* copy = m_Record.Stopped();
        if (!copy) return;
        QPointer<TfrmMonitorForm> self(this);
        if (!IsRecordFiled(copy) &&
            Ask(Text("ConfirmCloseForm", "确定关闭窗口"), QMessageBox::Ok | QMessageBox::Cancel,
                QMessageBox::Cancel) != QMessageBox::Ok)
            return;
        if (!self) return;
        // Must be set before close(): FormCloseQuery would otherwise see an unconfirmed stopped
        // record and ask about filing right after this question.
        m_StopConfirmed = true;
        close();
    } catch (const std::exception& e) {
        KV_LOG_WARN("TfrmMonitorForm::CloseStoppedWindow", "%s", e.what());
    }
}

// Asks only while a live record is shown with no stopped copy and no confirmed stop; otherwise the
// answer is yes at once, leaving further questions to FormCloseQuery.
bool TfrmMonitorForm::ConfirmCloseQuestion() {
    if (m_StopConfirmed || m_Record.Stopped() || !m_Record.Live()) return true;
    QPointer<TfrmMonitorForm> self(this);
    const bool yes = Ask(Text("IsClose", "是否关闭窗口?"), QMessageBox::Yes | QMessageBox::No,
                         QMessageBox::No) == QMessageBox::Yes;
    // A window destroyed during the question counts as no, so callers return without calling
    // close() on it.
    return yes && self;
}

void TfrmMonitorForm::imgCloseClick() {
    if (!ConfirmCloseQuestion()) return;
    close();
}

void TfrmMonitorForm::imgCloseMouseMove() {
    LoadPicture(Header->imgClose, QStringLiteral("closeEnter.png"));
}

void TfrmMonitorForm::imgCloseMouseLeave() {
    LoadPicture(Header->imgClose, QStringLiteral("closeLeave.png"));
}

void TfrmMonitorForm::WMSysCommand(std::uintptr_t command) {
    // Windows uses the low four bits of the command internally, so they are masked off on both
    // sides. 0xF012 becomes 0xF010 and 0xF093 becomes 0xF090; 0xF060 already ends in zero and
    // needs no mask in its case label.
    switch (command & 0xFFF0) {
        case kScDragMove & 0xFFF0:
        case kScMenuClick & 0xFFF0:
            // A tile is not dragged about by its caption.
            return;
        case kScClose:
            if (ConfirmCloseQuestion()) close();
            return;
        default:
            return;
    }
}

// spontaneous() is true only for events from the window system. A close() from the program's own
// code skips the first question, which imgCloseClick and WMSysCommand have already asked.
void TfrmMonitorForm::closeEvent(QCloseEvent* event) {
    // The window system's close box asks as the system close command does.
    if (event->spontaneous() && !ConfirmCloseQuestion()) {
        event->ignore();
        return;
    }
    QPointer<TfrmMonitorForm> self(this);
    const bool canClose = FormCloseQuery();
    // Neither the window nor FormClose may be touched once the query's modal loop has destroyed
    // the window.
    if (!self) return;
    if (!canClose) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TfrmMonitorForm::TimerCloseTimer() {
    if (m_SecondScreen) return;
    if (m_Record.Stopped() && m_Record.Stopped()->GetPId() != QStringLiteral("1000")) {
        // Stopped before close(), because the close may open a question whose modal loop would let
        // this timer fire again.
        TimerClose->stop();
        close();
    }
}

// Works once per enlargement: the timer stops itself, the alignment is dropped first and the saved
// tile rectangle is applied after it. An invalid rectangle leaves the geometry alone.
void TfrmMonitorForm::TimerReduceTimer() {
    if (!AlignClient()) return;
    Chart->TimerReduce->stop();
    SetAlignClient(false);
    if (m_TileGeometry.isValid()) setGeometry(m_TileGeometry);
}

void TfrmMonitorForm::TimerSendDataTimer() {
    if (!m_Record.Live()) return;
    // A second-screen window stops its timer but still goes on below, so it sends at most this one
    // request per start of the timer.
    if (m_SecondScreen) TimerSendData->stop();
    // The count is tested before sending: at 5 replies another request still goes out, at 6 the
    // timer stops.
    if (Chart->m_HistoryReplies > 5) {
        TimerSendData->stop();
        return;
    }
    SendMessageNode(HistoryRequest(GetGlobalMemPool(), m_Record.Live()->BedNo()), "history request");
}

void TfrmMonitorForm::LabelStopInfoDblClick() {
    ImageCTGDblClick();
}

// Empties the window for a bed that it no longer shows. It sends no stop command itself, so this
// is not a way to end monitoring.
void TfrmMonitorForm::ReleaseBed() {
    TBedDocument* doc = m_Record.Live();
    if (!doc) return;
    LabelBP1->setText(Text("LabelBP1", "血压一：--- --- --- --：--"));
    LabelBP2->setText(Text("LabelBP2", "血压一：--- --- --- --：--"));
    Header->DBTextBedNo->clear();
    Header->DBTextHappenTime->clear();
    for (QLabel* label : {Chart->LabelFHR1, Chart->LabelFHR2, Chart->LabelFHR3, Chart->LabelToco})
        label->hide();
    // The record's view state is reset while the pointer is still held; after DropLive the method
    // no longer uses doc.
    ViewState(doc).SetWindowSlot(0);
    ViewState(doc).SetDataMsgCount(0);
    m_Record.DropLive();
    SetPanelECGVisible(false);
    // Comes after DropLive, so the drawing is rebuilt without a document, and the layout at the
    // end works on the emptied window.
    NewDrawDocument(nullptr, true);
    RefreshStatePictures();
    Header->Clear();
    Alarms->Clear();
    LayoutChart();
}
