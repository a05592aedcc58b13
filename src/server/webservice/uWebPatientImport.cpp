// The patient list of the web service: each patient becomes a row of
// patient or updates the row of the same woman, found by phone or by name
// and birthday.
#include <stdexcept>

#include "uDataBasePool.h"
#include "uLog.h"
#include "uServerDataModule.h"
#include "uWebDbFailure.h"
#include "uWebExchange.h"
#include "uWebJson.h"
#include "uWebStatus.h"

namespace {

const char* const kDecodeInfoTag = "TDataProcessorClient::DecodeInfo";

// An empty date text is stored as null: the column holds date-times only.
TDbValue WebPatientDate(const std::string& text) {
    return text.empty() ? TDbValue() : TDbValue(text);
}

// Text for the trace log alone: a name and a null give 'name', null. The statement itself gets the
// values as parameters, not this text.
std::string WebStatementValues(const std::vector<TDbValue>& values) {
    std::string out;
    for (const TDbValue& v : values) {
        if (!out.empty()) out += ", ";
        out += v.IsNull() ? std::string("null") : "'" + v.AsText() + "'";
    }
    return out;
}

}  // namespace

// False means no row, but also no DataModule, no connection or a failed query; the caller cannot
// tell them apart.
bool TWebExchange::FindPatientByPhone(const std::string& phone) {
    if (!m_Options.DataModule) return false;
    TPooledConnection conn(m_Options.DataModule->DataBasePool());
    TDbRows rows;
    return conn && conn->Query("SELECT p_id FROM patient WHERE phone = ?", {phone}, rows) &&
           rows.RowCount() > 0;
}

bool TWebExchange::FindPatientByNameBirthday(const std::string& name, const std::string& birthday) {
    if (!m_Options.DataModule) return false;
    TPooledConnection conn(m_Options.DataModule->DataBasePool());
    TDbRows rows;
    // The connection is tested first, so that no query goes through a missing one.
    return conn &&
           conn->Query("SELECT p_id FROM patient WHERE `name` = ? AND birthday = ?", {name, birthday},
                       rows) &&
           rows.RowCount() > 0;
}

std::string TWebExchange::GetPatientIdByPhone(const std::string& phone) {
    if (!m_Options.DataModule) return {};
    TPooledConnection conn(m_Options.DataModule->DataBasePool());
    TDbRows rows;
    // LIMIT 1 without an order leaves it to the database which row is taken when several share the
    // phone.
    if (!conn || !conn->Query("SELECT p_id FROM patient WHERE phone = ? LIMIT 1", {phone}, rows) ||
        rows.RowCount() == 0)
        return {};
    return rows.Value(0, "p_id").AsText();
}

// Returns the raised number, which StoreCloudHead stores as the document's times. No connection or
// no such patient gives 0; unlike the lookups above, a database error throws, which stops the
// storing of the record.
int TWebExchange::IncPatientTimesByPhone(const std::string& phone) {
    if (!m_Options.DataModule) return 0;
    TPooledConnection conn(m_Options.DataModule->DataBasePool());
    TDbRows rows;
    if (!conn) return 0;
    TDbStatus st = conn->Query("SELECT p_id, max_times FROM patient WHERE phone = ? LIMIT 1", {phone}, rows);
    if (!st) throw std::runtime_error(WebDbFailure(st));
    if (rows.RowCount() == 0) return 0;
    const TDbValue& current = rows.Value(0, "max_times");
    // A null counts as 0, so null becomes 1 and 4 becomes 5.
    const int times = static_cast<int>(current.IsNull() ? 0 : current.AsInteger()) + 1;
    // Goes by the p_id just read and not by phone, so the number is written to the patient it was
    // read from.
    st = conn->Exec("UPDATE patient SET max_times = ? WHERE p_id = ?", {times, rows.Value(0, "p_id")});
    if (!st) throw std::runtime_error(WebDbFailure(st));
    return times;
}

// Shifts the year and copies the rest as it stands: "2024-05-01" with years -28 gives
// "1996-05-01". A text that does not start with a year is logged and leaves result as it was.
void TWebExchange::ResolveDateTime(const std::string& text, int years, std::string& result) {
    try {
        const std::size_t p = text.find('-');
        if (p == std::string::npos) throw std::invalid_argument("no year in '" + text + "'");
        const std::string year = text.substr(0, p);
        // At most six digits keep std::stoi within int; a text with a leading minus has an empty
        // year and is refused.
        if (year.empty() || year.size() > 6 || year.find_first_not_of("0123456789") != std::string::npos)
            throw std::invalid_argument("'" + year + "' is not a year");
        result = std::to_string(std::stoi(year) + years) + text.substr(p);
    } catch (const std::exception& e) {
        TLog::GetInstance()->WriteLog(LOG_CAT_TRACE_T,
                                      std::string("TDataProcessorClient::ResolveDateTime:") + e.what());
    }
}

// First takes the state of the service from the answer, then stores the list one patient at a
// time: matched by phone, else by name and birthday, else as a new row. The lookups take a pooled
// connection of their own while conn is held.
void TWebExchange::DecodeInfo(const std::string& answer) {
    TLog* log = TLog::GetInstance();
    if (answer.empty()) {
        log->WriteLog(LOG_CAT_TRACE_T, "TDataProcessorClient::DecodeInfo DataStr 信息为空");
        return;
    }
    Json::Value root;
    if (!WebJsonParse(answer, root)) return;
    // Any answer that parses shows the service is there, so the count restarts before the code is
    // looked at.
    if (m_Options.Status) m_Options.Status->ResetWebCount();
    if (!root.isObject()) return;
    std::int64_t mq = 0;
    // Comes before the code check, so an answer that reports an error still updates the
    // message-queue state.
    if (WebJsonInteger(root, "mqconnect", mq) && m_Options.Status)
        m_Options.Status->SetMQState(static_cast<int>(mq));
    std::int64_t code = 0;
    if (WebJsonHas(root, "code") && (!WebJsonInteger(root, "code", code) || code != 0)) return;
    KV_LOG_TRACE(kDecodeInfoTag, "病人信息响应: %s", answer.c_str());
    const Json::Value& list = root["data"];
    if (!list.isArray() || !m_Options.DataModule) return;

    TPooledConnection conn(m_Options.DataModule->DataBasePool());
    try {
        if (!conn) throw std::runtime_error(WebDbFailure(conn.Why()));
        for (const Json::Value& item : list) {
            if (!item.isObject()) continue;  // no patient at all, not an empty one
            std::string phone, name, birthday, socialId, lastMenses, createTime, newId;
            bool byPhone = false, byNameBirthday = false;
            WebJsonText(item, "phone", phone);
            if (!phone.empty() && FindPatientByPhone(phone)) {
                byPhone = true;
            } else {
                // Fetched before the lookup by name and birthday; if that one matches, newId goes
                // unused. Getting no id ends the whole list, not just this patient.
                const std::int64_t id = m_Options.DataModule->GetTableMaxID(10);
                if (id <= 0) throw std::runtime_error("no new patient id");
                newId = std::to_string(id);
            }
            WebJsonText(item, "name", name);
            std::string given;
            std::int64_t ages = 0;
            // The text "null" counts as no birthday. It is then worked out from the age:
            // create_time 2024-03-02 with ages 28 gives 1996-03-02; if either is missing, birthday
            // stays empty.
            if (WebJsonText(item, "birthday", given) && given != "null") {
                birthday = given;
            } else if (WebJsonInteger(item, "ages", ages) && WebJsonText(item, "create_time", createTime)) {
                ResolveDateTime(createTime, -static_cast<int>(ages), birthday);
            }
            // Tried only with a phone at hand, since a match writes that phone into the row. Name
            // and birthday must both be known, as one alone does not identify a patient.
            if (!byPhone && !phone.empty() && !name.empty() && !birthday.empty())
                byNameBirthday = FindPatientByNameBirthday(name, birthday);
            socialId.clear();
            lastMenses.clear();
            createTime.clear();
            WebJsonText(item, "social_id", socialId);
            WebJsonText(item, "last_menses", lastMenses);
            WebJsonText(item, "create_time", createTime);

            std::string sql;
            std::vector<TDbValue> values;
            if (byNameBirthday) {
                // The values must follow the order of the question marks. Neither update touches
                // p_id or max_times, so a known patient keeps both.
                sql =
                    "UPDATE patient SET phone = ?, social_id = ?, create_time = ?, last_menses = ? "
                    "WHERE `name` = ? AND birthday = ?";
                values = {phone, socialId, WebPatientDate(createTime), WebPatientDate(lastMenses),
                          name,  birthday};
            } else if (byPhone) {
                sql =
                    "UPDATE patient SET `name` = ?, birthday = ?, social_id = ?, create_time = ?, "
                    "last_menses = ? WHERE phone = ?";
                values = {name,
                          WebPatientDate(birthday),
                          socialId,
                          WebPatientDate(createTime),
                          WebPatientDate(lastMenses),
                          phone};
            } else {
                // max_times starts at 0, so the first cloud record that finds this patient by
                // phone raises it to 1.
                sql =
                    "INSERT INTO patient (p_id, `name`, birthday, social_id, max_times, create_time, phone, "
                    "last_menses) VALUES (?, ?, ?, ?, 0, ?, ?, ?)";
                values = {newId,
                          name,
                          WebPatientDate(birthday),
                          socialId,
                          WebPatientDate(createTime),
                          phone,
                          WebPatientDate(lastMenses)};
            }
            KV_LOG_TRACE(kDecodeInfoTag, "sSql:%s [%s]", sql.c_str(), WebStatementValues(values).c_str());
            const TDbStatus st = conn->Exec(sql, values);
            if (!st) throw std::runtime_error(WebDbFailure(st));
            // Follows the Exec because it hands over the id of the row just inserted; a patient
            // who was already in the table is not passed on.
            if (!byNameBirthday && !byPhone) LinkRemoteDocuments(conn.Get(), phone, newId);
            log->WriteLog(LOG_CAT_TRACE_T, "TDataProcessorClient::DecodeInfo: 保存病人信息");
        }
    } catch (const std::exception& e) {
        // One failure ends the list: the patients after it are skipped, and nothing here undoes
        // those stored before it.
        log->WriteLog(LOG_CAT_TRACE_T, std::string("TDataProcessorClient::DecodeInfo:") + e.what());
        KV_LOG_WARN(kDecodeInfoTag, "patient list not stored whole: %s", e.what());
    }
}
