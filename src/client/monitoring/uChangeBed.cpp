/*
 * Checks whether a stopped record may change beds, opens the dialog for the target and sends the
 * resulting commands to the server link. ChangeBedClick runs the checks, queries the free beds and
 * then runs the dialog, whose choice comes back through the window to SendChangeBed. The record,
 * the link and the clock are fetched through functions in m_Links at each use, so a record or link
 * that has gone in the meantime is noticed. The age limit is counted in data points rather than
 * minutes, and it is tested again in CanChangeBed.
 */
#include "uChangeBed.h"

#include <exception>

#include "uBaseForm.h"
#include "uBedDocument.h"
#include "uChangeBedForm.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientViews.h"
#include "uCritSec.h"
#include "uDataProcessorUser.h"
#include "uLog.h"
#include "uSocketClient.h"

namespace {

constexpr const char* kChangeBedTag = "TfrmMonitorForm::imgChangeBedClick";
// Date differences are in days, so this turns them into points: 24 * 60 * 75 = 108000 a day. Half
// an hour is 1/48 of a day and gives 2250, the value of kMaxPointsSinceEnd.
constexpr double kPointsADay = 24.0 * 60.0 * 75.0;
const QString kChangeBedUnfiled = QStringLiteral("1000");

}  // namespace

// The functions keep the bare dispatcher pointer, so the dispatcher must outlive every copy of the
// table. A null dispatcher gives empty functions, which the dialog tests before it calls them.
TChangeBedTable TChangeBedTable::Of(TDataProcessorUser* dispatcher) {
    TChangeBedTable table;
    if (!dispatcher) return table;
    table.Beds = [dispatcher](int bed) { return dispatcher->BedDocument(bed); };
    table.Waiting = [dispatcher](int bed) { return dispatcher->ChangeBedWindow(bed); };
    table.SetWaiting = [dispatcher](int bed, IChangeBedWindow* window) {
        dispatcher->SetChangeBedWindow(bed, window);
    };
    return table;
}

QString TChangeBedOrder::Text(const char* key, const char* defaultText) const {
    const QString fallback = QString::fromUtf8(defaultText);
    return m_Links.Window ? m_Links.Window->GetText(QString::fromLatin1(key), fallback) : fallback;
}

void TChangeBedOrder::Info(const char* key, const char* defaultText) const {
    if (m_Links.Window) m_Links.Window->ShowInfo(Text(key, defaultText));
}

// The record's length in points stands in for its end time. A record started 40 minutes ago with
// 1500 points gives 3000 - 1500 = 1500 points since the end, or 20 minutes.
std::optional<int> TChangeBedOrder::PointsSinceEnd(TBedDocument* stopped, TDateTime now) {
    if (!stopped) return std::nullopt;
    TDateTime start = 0;
    // The lock and the field access are inside the try, so a happen_time that can't be converted
    // ends as "no value" with a warning and doesn't reach the button's handler.
    try {
        KV_AUTOLOCK(stopped->DataLock());
        TClientDataSet* document = stopped->CdsDocument();
        TField* happen = document && document->Active() && !document->IsEmpty()
                             ? document->FindField(QStringLiteral("happen_time"))
                             : nullptr;
        if (!happen || happen->IsNull() || happen->AsString().trimmed().isEmpty()) return std::nullopt;
        start = happen->AsDateTime();
    } catch (const std::exception& e) {
        KV_LOG_WARN(kChangeBedTag, "happen_time cannot be read: %s", e.what());
        return std::nullopt;
    }
    const int elapsed = TBedDocument::SafeTrunc((now - start) * kPointsADay);
    return elapsed - stopped->DocWritePos();
}

// Has three results: true within the limit, false beyond it, and none when there is no record or
// no readable start. Callers must test for none before they use the value. The limit itself still
// passes: 2250 is accepted, 2251 refused.
std::optional<bool> TChangeBedOrder::YoungEnough() {
    TBedDocument* stopped = m_Links.StoppedCopy ? m_Links.StoppedCopy() : nullptr;
    const std::optional<int> since = PointsSinceEnd(stopped, m_Links.Now());
    if (!since) {
        KV_LOG_WARN(kChangeBedTag, "bed %d: the record's start time is empty or unreadable; no change of bed",
                    stopped ? stopped->BedNo() : 0);
        return std::nullopt;
    }
    return *since <= kMaxPointsSinceEnd;
}

// The first check that fails ends the method. A missing record, an unfiled patient and an old
// record each bring a message; an unreadable start time is just logged.
void TChangeBedOrder::ChangeBedClick() {
    TBedDocument* stopped = m_Links.StoppedCopy ? m_Links.StoppedCopy() : nullptr;
    if (!stopped) {
        Info("CantChangeBedWithoutDocOrMonitorRunning", "没有档案或先停止监护后再进行转床");
        return;
    }
    QString pid;
    {
        KV_AUTOLOCK(stopped->DataLock());
        TClientDataSet* patient = stopped->CdsPatient();
        if (patient && patient->Active() && !patient->IsEmpty())
            if (TField* field = patient->FindField(QStringLiteral("p_id"))) pid = field->AsString();
    }
    if (pid == kChangeBedUnfiled) {
        Info("CantChangeBedWithDefaultPID", "请先建档后再进行转床");
        return;
    }
    const std::optional<bool> young = YoungEnough();
    if (!young) return;
    if (!*young) {
        Info("CantChangeBedOverTime", "已停止监护超过30分钟，无法转床");
        return;
    }
    auto* dialog = new TfrmChangeBedFrom(m_Links.Window, m_Links.Mover, m_Links.Table);
    dialog->SetChoice(TClientConfig::GetInstance()->ChangeBedRdBtnChoose,
                      m_Links.Mover ? m_Links.Mover->PreChangeBedNo() : 0);
    // Sent before the dialog runs because ShowModal comes back when the dialog is closed. The
    // answer reaches the dialog later, through ReceiveFreeBeds.
    RequestFreeBeds();
    if (m_Links.RunDialog)
        m_Links.RunDialog(dialog);
    else
        dialog->ShowModal();
    // The dialog is deleted here after either way of running it, so a RunDialog function must
    // neither delete it nor keep the pointer.
    delete dialog;
}

// A missing link, a refused send and an exception all come back as false, so callers have one
// failure case to handle.
bool TChangeBedOrder::Send(const std::vector<std::uint8_t>& bytes) const {
    TSocketClient* link = m_Links.Link ? m_Links.Link() : nullptr;
    if (!link) return false;
    try {
        return link->Send(bytes.data(), static_cast<int>(bytes.size()));
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kChangeBedTag, "send: %s", e.what());
        return false;
    }
}

// The bed goes into one byte, which holds the bed numbers up to 201 used here. The last byte, 11,
// sets this message apart from the change command, which has 10 in that place.
std::vector<std::uint8_t> TChangeBedOrder::FreeBedQuery(int bed) {
    return {2, 3, 5, static_cast<std::uint8_t>(bed), 11};
}

// The target bed is the fourth byte and the source bed the seventh; swapping the arguments would
// still give a well-formed message. The document id follows as UTF-16, low byte first, with no
// length or end mark: "A1" adds 41 00 31 00 in hex, 11 bytes in all.
std::vector<std::uint8_t> TChangeBedOrder::ChangeBedCommand(int targetBed, int sourceBed,
                                                            const QString& docId) {
    std::vector<std::uint8_t> bytes = {
        2, 3, 5, static_cast<std::uint8_t>(targetBed), 10, 0, static_cast<std::uint8_t>(sourceBed)};
    for (char16_t c : docId.toStdU16String()) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
}

void TChangeBedOrder::RequestFreeBeds() {
    TBedDocument* stopped = m_Links.StoppedCopy ? m_Links.StoppedCopy() : nullptr;
    if (stopped && !Send(FreeBedQuery(stopped->BedNo())))
        KV_LOG_WARN("TChangeBedOrder::RequestFreeBeds", "bed %d: the free-bed query was not sent",
                    stopped->BedNo());
}

// Repeats the age test, since a record can pass the limit after the dialog was closed. On refusal
// the window drops its waiting target and shows the plain stop text again; an unreadable start
// does the same without a message.
bool TChangeBedOrder::CanChangeBed() {
    const std::optional<bool> young = YoungEnough();
    if (young && *young) return true;
    if (young) Info("CantChangeBedOverTime", "已停止监护超过30分钟，无法转床");
    if (m_Links.Mover) {
        m_Links.Mover->SetStopInfoText(Text("MonitorStop", "停止监护"));
        m_Links.Mover->SetPreChangeBedNo(0);
    }
    return false;
}

void TChangeBedOrder::SendChangeBed(const QString& docId, int targetBed) {
    TBedDocument* stopped = m_Links.StoppedCopy ? m_Links.StoppedCopy() : nullptr;
    // Without a record or a link nothing is sent and the stopped window stays open.
    if (!stopped || !m_Links.Link || !m_Links.Link()) return;
    if (!Send(ChangeBedCommand(targetBed, stopped->BedNo(), docId)))
        KV_LOG_WARN("TChangeBedOrder::SendChangeBed", "bed %d: the change to bed %d was not sent",
                    stopped->BedNo(), targetBed);
    if (m_Links.CloseStoppedWindow) m_Links.CloseStoppedWindow();
}
