/*
 * Runs the two periodic jobs against the web service and passes on what they learn. Depending on
 * the settings, the data run fetches patients and cloud records for DecodeInfo and SubDataStr,
 * reports the version, starts the report requests and refreshes the cached HIS list. The heartbeat
 * run restarts the tick count of TWebStatus when it gets an answer and sends one status byte to
 * the clients. Whether the data run counts as connected thus depends on the connect timer having
 * ticked after an answer, not on the request just made.
 */
#include "uWebExchange.h"

#include <chrono>
#include <thread>

#include "uClientCommandTable.h"
#include "uLog.h"
#include "uLogLimiter.h"
#include "uMemPool.h"
#include "uWebJson.h"
#include "uWebStatus.h"

namespace {

Json::Value WebQueryObject(const std::string& id, int type, const std::string& center) {
    Json::Value v(Json::objectValue);
    v["ID"] = id;
    v["QuaryType"] = type;
    v["centerID"] = center;
    return v;
}

}  // namespace

TWebExchange::TWebExchange(const TWebExchangeOptions& options) : m_Options(options) {}

void TWebExchange::Register(TClientCommandTable& commands) {
    commands.Register(20, TClientCommandTable::kAnySub,
                      [this](CellClient* client, MemNode* message) { ProcessHisData(client, message); });
}

TWebExchangeSettings TWebExchange::Snapshot() const {
    return m_Options.Settings ? m_Options.Settings() : TWebExchangeSettings{};
}

void TWebExchange::OnWebDataTimer() {
    if (!m_Options.DataModule) return;
    const TWebExchangeSettings s = Snapshot();
    const TWebRequest web(s.Web);
    TWebStatus* status = m_Options.Status;
    const auto connected = [status] {
        // Evaluated at each use, because DecodeInfo may change the message-queue state during this
        // run. Without a TWebStatus nothing counts as connected.
        return status && status->GetMQState() == 1 && status->GetWebState() == 1;
    };
    // A failed exchange ends the run, logged; the next run starts over.
    try {
        if (s.QNVHISAutoRequestData) {
            const std::string lists =
                TWebRequest::FormValue(WebQueryObject("", 1, s.Web.ServerNo), TWebForm::CompactEncoded);
            std::string answer = web.Post(s.Web.WebGetInfoHost, "data", lists);
            if (!answer.empty()) DecodeInfo(answer);
            // Asked for after the patients are stored, so that a record can find a patient of the
            // same run by phone.
            answer = web.Post(s.Web.WebGetDocHost, "data", lists);
            if (!answer.empty()) SubDataStr(answer);
            if (connected() && m_VersionDue.load()) {
                Json::Value version(Json::objectValue);
                version["centerID"] = s.Web.ServerNo;
                version["coreVersion"] = m_Options.VersionText ? m_Options.VersionText() : std::string();
                answer = web.PostJson(s.Web.WebPostCoreVersion, "ID", version, TWebForm::CompactEncoded);
                if (!answer.empty()) {
                    TLog::GetInstance()->WriteLog(LOG_CAT_TRACE_T, "版本信息响应 " + answer);
                    // The flag stays set until the service accepts the version, so a refused or
                    // unanswered report is sent again in a later run.
                    if (DecodeVersionResult(answer) == 0) m_VersionDue = false;
                }
            }
        }
        if (connected() && s.QNVHISReportPost) SendDocumentsToUpload();
        if (s.HISListAutoRequestData) {
            const std::string answer =
                web.PostJson(s.Web.WebGetInfoHost, "data", WebQueryObject("", 5, s.Web.ServerNo),
                             TWebForm::CompactEncoded);
            if (!answer.empty()) {
                m_HisListBusy = true;
                {
                    KV_AUTOLOCK(&m_Lock);
                    m_HisList = answer;
                }
                m_HisListBusy = false;
            }
        }
    } catch (const std::exception& e) {
        // A pass every few seconds while the web is down: one line a minute, the rest counted.
        KV_LOG_WARN_LIMITED("web", "web data pass", "TWebExchange::OnWebDataTimer",
                            "web exchange pass ended early, the rest waits for the next pass: %s", e.what());
    }
}

int TWebExchange::DecodeVersionResult(const std::string& answer) {
    Json::Value root;
    if (!WebJsonParse(answer, root) || !root.isObject()) return 1;
    // An answer without a code counts as accepted.
    if (!WebJsonHas(root, "code")) return 0;
    std::int64_t code = 0;
    if (!WebJsonInteger(root, "code", code)) return 1;
    if (code == 0) return 0;
    // A plain cast would turn 4294967296 into 0, the value for accepted; it becomes 1, as negative
    // codes do.
    return code > 0 && code <= 0x7FFFFFFF ? static_cast<int>(code) : 1;  // never 0 by truncation
}

std::uint8_t TWebExchange::DecodeHeartResult(const std::string& answer) {
    Json::Value root;
    if (!WebJsonParse(answer, root) || !root.isObject()) return 1;
    std::int64_t code = 0;
    if (WebJsonHas(root, "code") && (!WebJsonInteger(root, "code", code) || code != 0)) return 1;
    std::int64_t his = 0;
    // A missing HISStatus reads as 0, while an unreadable answer or a nonzero code has already
    // given 1 above.
    if (!WebJsonInteger(root["status"], "HISStatus", his)) return 0;
    return static_cast<std::uint8_t>(his & 0xFF);
}

void TWebExchange::OnWebHeartTimer() {
    const TWebExchangeSettings s = Snapshot();
    // Stays 1 when the answer is empty or the request throws; the clients are told after the try
    // either way.
    std::uint8_t status = 1;
    try {
        Json::Value heart(Json::objectValue);
        heart["centerID"] = s.Web.ServerNo;
        const std::string answer =
            TWebRequest(s.Web).PostJson(s.Web.WebPostHeartHost, "ID", heart, TWebForm::Styled);
        if (!answer.empty()) {
            // Any answer that is not empty counts, even one with an error code; the next Tick then
            // sets the web state to 1.
            if (m_Options.Status) m_Options.Status->ResetWebCount();
            status = DecodeHeartResult(answer);
        }
    } catch (const std::exception& e) {
        KV_LOG_WARN_LIMITED("web", "web heart", "TWebExchange::OnWebHeartTimer",
                            "web heartbeat failed, the web counts as down: %s", e.what());
    }
    SendStatus(status);
}

void TWebExchange::SendStatus(std::uint8_t status) {
    // Loaded once, so that a detach from another thread cannot turn it null between the check and
    // the use.
    IWebClientLink* link = m_Link.load();
    if (!link || !m_Options.Pool) return;
    TMemNodeHandle node = TakeMemNode(m_Options.Pool, 3);
    if (!node.Get()) return;
    node.Get()->buffer[0] = 0x01;
    node.Get()->buffer[1] = 0xA1;
    node.Get()->buffer[2] = status;
    node.Get()->use_size = 3;
    link->SendToAllClients(node.Get());
}

std::string TWebExchange::CopyHisList() {
    // Sleeps before each look, so a call takes at least 10 ms; after about 3 s of a busy flag it
    // gives up with an empty text.
    for (int i = 0; i < 300; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!m_HisListBusy.load()) {
            KV_AUTOLOCK(&m_Lock);
            return m_HisList;
        }
    }
    return {};
}
