// The three-category form's saved assessments: rows of
// document_three_analyse requested from the server, one row added per page
// changed and sent as its own change set, the user's rows listed and one
// loaded back onto its page.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <exception>

#include "uAssessmentHelpers.h"
#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uCommonFun.h"
#include "uDateTime.h"
#include "uDrawDocument.h"
#include "uFrmThreeAnalyse.h"
#include "uLog.h"
#include "uCommon.h"
#include "uMemPool.h"
#include "uSocketClient.h"
#include "uSysUser.h"
#include "uTFrmThreeAnalyseRecord.h"

using namespace ThreeAnalyse;
using Assessment::SetInteger;
using Assessment::SetText;
using Assessment::TextOf;

namespace {

constexpr int kTableThreeAnalyse = 39;
// A save click within 1000 ms of the last accepted one is dropped by imgSaveClick, so a double
// click does not add the same rows twice.
constexpr int kSaveGuardMs = 1000;
// The wait for rows: 4500 passes, the request sent again at every 1500th.
constexpr int kWaitPasses = 4500;
// With 4500 passes in all, the request goes out at passes 0, 1500 and 3000, and the wait ends at
// 4500.
constexpr int kResendPasses = 1500;

// A saved integer; fallback when the field is missing, null or not a number.
int IntegerOf(TClientDataSet& ds, const char* field, int fallback = kNoChoice) {
    TField* f = ds.FindField(QString::fromLatin1(field));
    if (!f || f->IsNull()) return fallback;
    bool ok = false;
    const int value = f->AsString().trimmed().toInt(&ok);
    return ok ? value : fallback;
}

// One row per page, in the order NST, CST/OCT, FIGO. NST has four groups, so its row is filled up
// with kGroupCount, which is not a valid index for Group(); SaveResult and LoadPage must skip it.
const TGroup kPageGroups[kPageCount][8] = {
    {gNstBaseline, gNstVariability, gNstAcceleration, gNstDeceleration, kGroupCount, kGroupCount, kGroupCount,
     kGroupCount},
    {gCstBaseline, gCstVariability, gCstAcceleration, gCstEarly, gCstLate, gCstVariable, gCstProlonged, gCstSine},
    {gFigoBaseline, gFigoVariability, gFigoAcceleration, gFigoEarly, gFigoLate, gFigoVariable, gFigoProlonged,
     gFigoSine},
};

}  // namespace

// Returns false without a socket, for an empty message or when the pool gives no node. With a pool
// the bytes are copied into a node and use_size records their length; without one they are sent
// straight from the array.
bool TFrmThreeAnalyse::SendBytes(const QByteArray& bytes) {
    if (!m_SocketClient || bytes.isEmpty()) return false;
    TMemPool* pool = GetGlobalMemPool();
    if (!pool)
        return m_SocketClient->Send(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                    static_cast<int>(bytes.size()));
    TMemNodeHandle guard = TakeMemNode(pool, static_cast<int32_t>(bytes.size()));
    MemNode* node = guard.Get();
    if (!node) return false;
    std::copy(bytes.begin(), bytes.end(), node->buffer);
    node->use_size = static_cast<int32_t>(bytes.size());
    return m_SocketClient->Send(node);
}

// Closes the dataset before asking, because WaitPass takes an active dataset as the sign that the
// answer has come. Rows left open from an earlier request would end the wait at once.
void TFrmThreeAnalyse::GetRecord(int flag) {
    if (!m_BedDocument) return;
    if (TClientDataSet* ds = m_BedDocument->CdsThreeAnalyseRecord(); ds && ds->Active()) ds->Close();
    const bool archive = m_OpenMode == 1;
    // A document id that is not a number becomes 0.
    const std::uint32_t docId = m_BedDocument->GetDocId().trimmed().toUInt();
    QByteArray sysId;
    try {
        // The id's length travels in a single byte, so the text is cut to 255 characters. If the
        // user cannot be read, the request still goes out with length 0.
        if (m_SysUser) sysId = m_SysUser->GetUserSysId().toLatin1().left(255);
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmThreeAnalyse::GetRecord", "no logged-in user: %s", e.what());
    }
    QByteArray bytes;
    bytes.append(char(2));
    bytes.append(char(archive ? 4 : 22));
    bytes.append(char(archive ? 3 : 1));
    bytes.append(char(kTableThreeAnalyse));
    // The document id is sent low byte first: 300 (0x12C) becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i) bytes.append(static_cast<char>((docId >> (8 * i)) & 0xFF));
    bytes.append(static_cast<char>(flag));
    bytes.append(static_cast<char>(m_BedDocument->BedNo()));
    bytes.append(static_cast<char>(sysId.size()));
    bytes.append(sysId);
    QString hex;
    for (char c : bytes) hex += QString::asprintf("0x%02x ", static_cast<unsigned char>(c));
    KV_LOG_DEBUG("TFrmThreeAnalyse::GetRecord", "%s", hex.toLatin1().constData());
    if (!SendBytes(bytes)) KV_LOG_WARN("TFrmThreeAnalyse::GetRecord", "the request was not sent (no link)");
}

// One wait runs at a time: a call made during another wait is dropped together with its
// continuation. Otherwise "then" runs once, when the dataset is open, and not at all after a
// timeout.
void TFrmThreeAnalyse::WaitForRows(int flag, std::function<void()> then) {
    if (!m_BedDocument || m_Waiting) return;
    m_Waiting = true;
    GetRecord(flag);
    WaitPass(flag, 0, std::move(then));
}

// Waits one round of up to 1500 passes, then either runs the continuation, gives up, or asks again
// and calls itself with the passes used so far. The continuation is moved along from round to
// round.
void TFrmThreeAnalyse::WaitPass(int flag, int pass, std::function<void()> then) {
    auto open = [this] {
        TClientDataSet* ds = m_BedDocument ? m_BedDocument->CdsThreeAnalyseRecord() : nullptr;
        return ds && ds->Active();
    };
    // Keeps the last round from running past kWaitPasses.
    const int passes = std::min(kResendPasses, kWaitPasses - pass);
    AwaitServer({}, passes * m_WaitPassMs, m_WaitPassMs, open,
                [this, flag, pass, passes, then = std::move(then)](bool answered) mutable {
                    const int done = pass + passes;
                    if (answered) {
                        // Released before the continuation runs, so that the continuation may
                        // start a wait of its own.
                        m_Waiting = false;
                        then();
                        return;
                    }
                    if (done >= kWaitPasses) {
                        m_Waiting = false;
                        KV_LOG_WARN("TFrmThreeAnalyse", "no rows of the saved assessments came in time");
                        ShowInfo(GetText(QStringLiteral("OutOfTime"), QStringLiteral("系统超时，请重新操作！")));
                        return;
                    }
                    // m_Waiting stays set between rounds, so clicks in the meantime cannot start a
                    // second chain of requests.
                    GetRecord(flag);
                    WaitPass(flag, done, std::move(then));
                });
}

void TFrmThreeAnalyse::imgSaveClick() {
    const std::int64_t now = ClockNow(m_Clock);
    // m_SavedBefore lets the first click through whatever the clock reads, since m_LastSaveTick
    // has no meaning until a click was accepted.
    if (m_SavedBefore && now - m_LastSaveTick < kSaveGuardMs) return;
    if (!CheckSaveMode("CantSaveAnalyseResult", "已经停止监护的档案请从档案管理中进行分析结果保存",
                       "CantSaveAnalyseResult2", "正在监护的档案请从监护窗口中进行分析结果保存"))
        return;
    m_SavedBefore = true;
    // Taken before the check for changes, so a click that only shows the "not changed" message
    // also starts the one-second guard.
    m_LastSaveTick = now;
    if (!m_NstChanged && !m_CstChanged) {
        ShowInfo(GetText(QStringLiteral("results not changed"), QStringLiteral("分析结果没有修改，不需要保存！")));
        return;
    }
    // SaveResult appends to the dataset and fails while it is closed, so the rows are fetched
    // before anything is written.
    WaitForRows(1, [this] { SaveResults(); });
}

// Both rows get the same save time, taken once here.
void TFrmThreeAnalyse::SaveResults() {
    const double saveTime = NowDateTime();
    bool sent = true;
    // SaveResult stands left of &&, so the second page is still saved when the first one failed.
    // One message then covers either failure.
    if (m_NstChanged) sent = SaveResult(pNst, saveTime) && sent;
    if (m_CstChanged) sent = SaveResult(FigoShown() ? pFigo : pCst, saveTime) && sent;
    if (sent) return;
    KV_LOG_WARN("TFrmThreeAnalyse", "the assessment was not sent");
    ShowError(GetText(QStringLiteral("SaveFailed"), QStringLiteral("保存失败")));
}

// Appends the page's row, packs the change and sends it. Returns false if the dataset is not open,
// writing the row throws or the message cannot be sent.
bool TFrmThreeAnalyse::SaveResult(TPage page, double saveTime) {
    TClientDataSet* ds = m_BedDocument ? m_BedDocument->CdsThreeAnalyseRecord() : nullptr;
    if (!ds || !ds->Active()) return false;
    const TChoiceState state = Choices();
    QByteArray message;
    try {
        ds->Append();
        SetText(*ds, "doc_id", m_BedDocument->GetDocId());
        if (TField* f = ds->FindField(QStringLiteral("saveTime"))) f->SetAsDateTime(saveTime);
        SetText(*ds, "operator_sysid", m_SysUser ? m_SysUser->GetUserSysId() : QString());
        SetText(*ds, "operator_name", m_SysUser ? m_SysUser->GetUserName() : QString());
        SetInteger(*ds, "startPos", m_StartPos);
        SetInteger(*ds, "endPos", m_EndPos);
        // CSTNo 0 goes with the CST/OCT page and 1 with FIGO. A page that does not match gets only
        // the document, time, operator and window positions.
        const int other = m_ClientConfig ? m_ClientConfig->CSTNo : 0;
        const bool common = page == pNst || (page == pCst && other == 0) || (page == pFigo && other == 1);
        if (common) {
            // The stored type is 0 for NST, 1 for FIGO and 2 for CST/OCT, which is not the row
            // order of kPageGroups. LoadSelectedResult must map it back the same way.
            SetInteger(*ds, "type", page == pNst ? 0 : page == pFigo ? 1 : 2);
            for (TGroup g : kPageGroups[page]) {
                if (g == kGroupCount) continue;
                const char* field = Group(g).Field;
                // Sine is written even without a choice, as 5. Other groups without a choice leave
                // their field unset, and LoadPage then shows the group's fallback.
                if (g == gCstSine || g == gFigoSine)
                    SetInteger(*ds, field, SineCode(state, g));
                else if (CodeOf(state, g) != kNoChoice)
                    SetInteger(*ds, field, CodeOf(state, g));
            }
            int speed = 0;
            // Buttons are stored counting from 1, so 0 can mean that none is checked, and the
            // field is then left unset.
            for (int i = 0; i < 3; ++i)
                if (m_SpeedButtons[static_cast<size_t>(i)]->isChecked()) speed = i + 1;
            if (speed) SetInteger(*ds, "speed", speed);
            int length = 0;
            for (int i = 0; i < 4; ++i)
                if (m_LengthButtons[static_cast<size_t>(i)]->isChecked()) length = i + 1;
            if (length) SetInteger(*ds, "analyse_len", length);
            const TPageEdits& e = m_Edits[page];
            SetText(*ds, "ShortVariation", e.Shorttv->text());
            SetText(*ds, "uterineNum", e.Times->text());
            SetText(*ds, "uterineStreng", e.Strong->text());
            SetText(*ds, "time_interval", e.Next->text());
            SetText(*ds, "duration", e.Time->text());
            if (page == pFigo) SetText(*ds, "slow_ulter", FDECUC->text());
            SetInteger(*ds, "fhr_no", m_FhrNo);
            SetText(*ds, "diagnose", Memo1->toPlainText());
        }
        ds->Post();
        // The archive header has no bed number; the monitoring header carries it as its fourth
        // byte, before the table number.
        message = m_OpenMode == 1 ? QByteArray("\x02\x04\x02", 3)
                                  : QByteArray("\x02\x03\x02", 3) + char(m_BedDocument->BedNo());
        message.append(char(kTableThreeAnalyse));
        // A false result here ends the save as a success: nothing is sent and SaveResults shows no
        // error.
        if (!AppendPackedChangeSet(message, *ds)) return true;
    } catch (const std::exception& e) {
        // After Post the dataset is back in browse state and there is no edit to cancel; before
        // it, the half-filled row must be dropped.
        if (ds->State() != dsBrowse) ds->Cancel();
        KV_LOG_ERROR("TFrmThreeAnalyse", "the assessment row cannot be written: %s", e.what());
        return false;
    }
    // Each page's row is a change set of its own.
    const bool sent = SendBytes(message);
    // Folds the posted row into the data once it is sent, so that the next page's change set does
    // not carry it again.
    if (sent) ds->MergeChangeLog();
    return sent;
}

void TFrmThreeAnalyse::imgRecordClick() {
    if (!CheckSaveMode("CantSearchAnalyseResult", "已经停止监护的档案请从档案管理中进行分析结果查看",
                       "CantSearchAnalyseResult2", "正在监护的档案请从监护窗口中进行分析结果查看"))
        return;
    WaitForRows(0, [this] { ShowRecordList(); });
}

void TFrmThreeAnalyse::ShowRecordList() {
    TClientDataSet* ds = m_BedDocument ? m_BedDocument->CdsThreeAnalyseRecord() : nullptr;
    if (!ds) return;
    // Diagnoses and staff names: trace only.
    KV_LOG_TRACE("TFrmThreeAnalyse", "%s", ds->SaveToBytes(dfXMLUTF8).constData());
    // The callback holds a QPointer because the form could be destroyed while the modal list runs
    // its event loop; the callback then does nothing.
    QPointer<TFrmThreeAnalyse> self(this);
    auto* list = new TTFrmThreeAnalyseRecord(this);
    list->SetDataSet(ds, [self] {
        if (self) self->LoadSelectedResult();
    });
    list->ShowModal();
    delete list;
}

// Reads the dataset's current record, which the list has moved to the chosen row before calling
// this.
void TFrmThreeAnalyse::LoadSelectedResult() {
    TClientDataSet* ds = m_BedDocument ? m_BedDocument->CdsThreeAnalyseRecord() : nullptr;
    if (!ds || !ds->Active() || ds->IsEmpty()) return;
    m_StartPos = IntegerOf(*ds, "startPos", 0);
    m_EndPos = IntegerOf(*ds, "endPos", 0);
    ShowWindow();
    const int speed = IntegerOf(*ds, "speed");
    // Stored 1-3 selects button 0-2; any other value selects the first button.
    m_SpeedButtons[static_cast<size_t>(speed >= 1 && speed <= 3 ? speed - 1 : 0)]->setChecked(true);
    const int length = IntegerOf(*ds, "analyse_len");
    // Stored 1-3 selects button 0-2. Everything else selects the fourth, so a stored 4 comes back
    // as itself and a missing length ends there too.
    m_LengthButtons[static_cast<size_t>(length >= 1 && length <= 3 ? length - 1 : 3)]->setChecked(true);
    const int type = IntegerOf(*ds, "type");
    if (type == 0)
        RadioButton4->setChecked(true);
    else if (type == 1 || type == 2)
        RadioButton5->setChecked(true);
    // setChecked does not emit clicked, so the handler is called directly.
    RadioButton4Click();
    // Without a known type there is no page to fill, but the window, speed and length set above
    // remain.
    if (type < 0 || type > 2) return;
    const int fhr = IntegerOf(*ds, "fhr_no");
    m_ChannelButtons[static_cast<size_t>(fhr >= 1 && fhr <= 3 ? fhr - 1 : 0)]->setChecked(true);
    LoadPage(type == 0 ? pNst : type == 1 ? pFigo : pCst, *ds);
}

// Sets the page's choices from their stored codes, then its edits, and classifies last, when all
// choices are in place.
void TFrmThreeAnalyse::LoadPage(TPage page, TClientDataSet& ds) {
    for (TGroup g : kPageGroups[page]) {
        if (g == kGroupCount) continue;
        // A missing or unreadable code arrives as kNoChoice, for which ChoiceForCode finds no
        // match and returns its fallback.
        const int code = IntegerOf(ds, Group(g).Field);
        int choice;
        if (g == gCstSine || g == gFigoSine)
            choice = code == 0 || code == 1 ? code : kNoChoice;
        else if (g == gNstAcceleration)
            choice = ChoiceForCode(g, code, m_Over32Weeks ? kNstAccOver32 : kNstAccUnder32);
        else
            choice = ChoiceForCode(g, code);
        // For sine the code equals the position, and 5 or any other value means no choice. NST
        // acceleration codes occur twice, 301 at positions 1 and 4, so m_Over32Weeks decides which
        // of the two is checked.
        SetChoice(g, choice);
    }
    const TPageEdits& e = m_Edits[page];
    e.Shorttv->setText(TextOf(ds, "ShortVariation"));
    e.Times->setText(TextOf(ds, "uterineNum"));
    e.Strong->setText(TextOf(ds, "uterineStreng"));
    e.Next->setText(TextOf(ds, "time_interval"));
    e.Time->setText(TextOf(ds, "duration"));
    if (page == pFigo) FDECUC->setText(TextOf(ds, "slow_ulter"));
    Memo1->setPlainText(TextOf(ds, "diagnose"));
    Classify();
}
