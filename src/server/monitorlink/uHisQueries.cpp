/*
 * Answers a monitor's request for patient data by asking a web service and packing the reply into
 * one binary message. PorcessReqHISInfo checks the incoming message and queues a request; the
 * worker thread in HISDataTrd takes requests off one at a time and hands them to
 * ProcessReqHisToWeb, which posts the query, reads the JSON and passes the result to
 * SendHisInfoToMa. The queue, the running flag and the drop counter are shared between threads and
 * touched only under m_Lock. The web call runs outside that lock, so a slow service does not hold
 * up the thread that queues.
 */
#include "uHisQueries.h"

#include <json/json.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "uCodePage.h"
#include "uLog.h"
#include "uMemPool.h"

namespace {

// The reply's keys, in the answer's order.
struct THisReplyKey {
    const char* key;
    std::string StruRepHisInfoToMa::*field;
};
// Adding a row only copies one more string out of the reply. Name, birthday, gp, gestationalAge
// and phone go on to the monitor; the other fields end up in the trace log.
const THisReplyKey kHisReplyKeys[] = {
    {"id", &StruRepHisInfoToMa::hisRetCheckID},     {"outpatientCode", &StruRepHisInfoToMa::hisOId},
    {"inpatientCode", &StruRepHisInfoToMa::hisIId}, {"sickbedCode", &StruRepHisInfoToMa::hisBedNum},
    {"patientId", &StruRepHisInfoToMa::hisPHISID},  {"name", &StruRepHisInfoToMa::hisName},
    {"birthday", &StruRepHisInfoToMa::hisBirthday}, {"gp", &StruRepHisInfoToMa::hisGP},
    {"gestationalAge", &StruRepHisInfoToMa::hisYZ}, {"phone", &StruRepHisInfoToMa::hisPhone},
    {"socialId", &StruRepHisInfoToMa::hisSocialId},
};

// "38+2": weeks and days; false when either part is no whole number.
bool ReadHisGestation(const std::string& text, int& weeks, int& days) {
    const std::size_t plus = text.find('+');
    if (plus == std::string::npos) return false;
    auto number = [](const std::string& part, int& out) {
        if (part.empty()) return false;
        std::size_t used = 0;
        try {
            out = std::stoi(part, &used);
        } catch (const std::exception&) {
            return false;
        }
        // std::stoi stops at the first character that is no digit, so "2d" parses as 2 with used =
        // 1 against a size of 2 and is refused.
        return used == part.size();
    };
    return number(text.substr(0, plus), weeks) && number(text.substr(plus + 1), days);
}

}  // namespace

// The thread starts in the body, after all members are initialised, because HISDataTrd uses the
// lock, the queue and the links at once.
THisQueries::THisQueries(THisQueryLinks links) : m_Links(std::move(links)) {
    m_Thread = std::thread([this] { HISDataTrd(); });
}

THisQueries::~THisQueries() {
    Stop();
}

// Can be called again, as the destructor does: after the first join the thread is no longer
// joinable. The call waits for a request in progress, its web call included.
void THisQueries::Stop() {
    {
        // The flag changes under the lock so that the worker cannot test it, miss the notification
        // and then sleep on.
        std::lock_guard lock(m_Lock);
        m_Running = false;
    }
    m_NotEmpty.notify_all();
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id()) m_Thread.join();
}

long long THisQueries::DroppedCount() const {
    std::lock_guard lock(m_Lock);
    return m_Dropped;
}

void THisQueries::PorcessReqHISInfo(const MemNode* message, int connectionId) {
    // More than 4 bytes guarantees that m[4], the ID length, can be read; the ID itself may still
    // be missing or cut short.
    if (!message || !message->buffer || message->use_size <= 4) return;
    const std::uint8_t* m = message->buffer;
    StruReqHisInfo req{};
    req.bedNo = m[2];
    req.kind = m[3];
    req.sockfd = connectionId;
    const int n = m[4];
    if (n >= 32) {
        KV_LOG_INFO("TDataProcessorMachine::PorcessReqHISInfo", "请求his信息，ID太长！");
        return;
    }
    if (req.kind != 1) return;
    const int available = message->use_size - 5;
    // Copies no more than the message holds: with a stated length of 10 and use_size 12, available
    // is 7 and 7 bytes are copied. The rest of ID stays zero from the initialisation of req.
    std::memcpy(req.ID, m + 5, static_cast<std::size_t>(n < available ? n : available));
    KV_LOG_TRACE("TDataProcessorMachine::PorcessReqHISInfo", "HOS ID:%s", req.ID);
    req.checkType = 4;
    {
        std::lock_guard lock(m_Lock);
        // A full queue drops the new request instead of blocking the caller; the monitor gets no
        // answer to it.
        if (m_Queue.IsFull()) {
            ++m_Dropped;
            KV_LOG_WARN("TDataProcessorMachine::PorcessReqHISInfo",
                        "HIS queue full: request of bed %d dropped (%lld so far)", req.bedNo, m_Dropped);
            return;
        }
        m_Queue.Write(&req, 1);
    }
    m_NotEmpty.notify_one();
}

void THisQueries::HISDataTrd() {
    for (;;) {
        StruReqHisInfo req{};
        {
            std::unique_lock lock(m_Lock);
            m_NotEmpty.wait(lock, [this] { return !m_Running || !m_Queue.IsEmpty(); });
            // Stopping takes precedence over waiting work: requests still queued at that point are
            // not processed.
            if (!m_Running) return;
            m_Queue.Read(&req, 1);
        }
        KV_LOG_INFO("TDataProcessorMachine::HISDataTrd", "checkType:%d,bedNo:%d,sockfd:%d", req.checkType,
                    req.bedNo, req.sockfd);
        // An exception leaving the thread function would end the process, so a failed request is
        // logged and the loop goes on to the next.
        try {
            ProcessReqHisToWeb(std::string(req.ID, strnlen(req.ID, sizeof req.ID)), req.checkType, req.bedNo,
                               req.sockfd);
        } catch (const std::exception& e) {
            KV_LOG_ERROR("TDataProcessorMachine::HISDataTrd", "%s", e.what());
        }
    }
}

// Every outcome that does not throw ends in SendHisInfoToMa, so the monitor also hears of
// failures. Code 5 stands for a web state of 0 or a failed post, and in both cases the reply is
// not parsed.
void THisQueries::ProcessReqHisToWeb(const std::string& id, int checkType, int bed, int connectionId) {
    const TWebSettings settings = m_Links.Settings ? m_Links.Settings() : TWebSettings{};
    StruRepHisInfoToMa answer;
    std::string reply;
    if (m_Links.WebState && m_Links.WebState() == 0) {
        answer.repCode = 5;
    } else {
        Json::Value query(Json::objectValue);
        query["ID"] = CodePage::AnsiToUtf8(id);  // the monitor's code page to the JSON's UTF-8
        query["QuaryType"] = checkType;
        query["centerID"] = settings.ServerNo;
        try {
            const TWebRequest request(settings, settings.ReadTimeout / 2);
            reply = request.PostJson(settings.WebGetInfoHost, "data", query, TWebForm::CompactEncoded);
        } catch (const std::exception& e) {
            KV_LOG_ERROR("TDataProcessorMachine::ProcessReqHisToWeb", "网络错误 %s", e.what());
            answer.repCode = 5;
        }
    }
    if (!reply.empty() && answer.repCode != 5) {
        KV_LOG_TRACE("TDataProcessorMachine::ProcessReqHisToWeb", "%s", reply.c_str());
        // Parsed as the UTF-8 it is: a GBK text can hold 0x5C as a trail byte.
        Json::Value root;
        Json::CharReaderBuilder builder;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        if (reader->parse(reply.data(), reply.data() + reply.size(), &root, &errors) && root.isObject()) {
            const Json::Value& code = root["code"];
            // A missing or non-integer code counts as 0, which lets the data object be read.
            answer.repCode = code.isInt()    ? code.asInt()
                             : code.isUInt() ? static_cast<int>(code.asUInt())
                                             : 0;
            const Json::Value& data = root["data"];
            if (answer.repCode == 0 && data.isObject())
                for (const THisReplyKey& k : kHisReplyKeys) {
                    const Json::Value& v = data[k.key];
                    if (v.isString()) answer.*k.field = v.asString();  // other kinds count as absent
                }
            // Cuts a time of day off the birthday: the first 10 characters hold year, month and
            // day in the form 1990-08-15.
            if (answer.hisBirthday.size() > 10) answer.hisBirthday.resize(10);
        }
    }
    SendHisInfoToMa(answer, bed, connectionId, answer.repCode);
}

THisDate THisQueries::Today() const {
    if (m_Links.Today) return m_Links.Today();
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections below.
    localtime_r(&now, &t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

// Full years lived: born 1990-08-15 and asked on 2020-08-14 gives 30, less 1 because the birthday
// is still to come, so 29. An unreadable text leaves the year at 0 and returns 0, as does an age
// outside 0 to 99, so the result fits one byte.
int THisQueries::AgeOf(const std::string& birthday, const THisDate& today) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    std::sscanf(birthday.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s);
    int age = today.year - y;
    if (today.month < mo || (today.month == mo && today.day < d)) --age;
    if (y <= 0 || age < 0 || age >= 100) return 0;
    return age;
}

void THisQueries::SendHisInfoToMa(const StruRepHisInfoToMa& answer, int bed, int connectionId, int repCode) {
    std::uint8_t machineNo = 0, deviceType = 0;
    if (!m_Links.BedOf || !m_Links.BedOf(bed, machineNo, deviceType)) return;
    if (!m_Links.Pool) return;
    TMemNodeHandle node(m_Links.Pool, m_Links.Pool->GetMemNode(kAnswerSize));
    if (!node || !node->buffer) {
        KV_LOG_ERROR("TDataProcessorMachine::SendHisInfoToMa", "非法指针");
        return;
    }
    std::uint8_t* p = node->buffer;
    // Bytes 0 and 14 are placeholders: the item count in byte 14 grows with each item, and byte 0
    // is set once the final length is known.
    const std::uint8_t head[15] = {0,
                                   0,
                                   0,
                                   0x84,
                                   machineNo,
                                   0,
                                   1,
                                   0,
                                   0,
                                   deviceType,
                                   0x81,
                                   0x76,
                                   static_cast<std::uint8_t>(repCode & 0xFF),
                                   static_cast<std::uint8_t>(bed),
                                   0};
    std::memcpy(p, head, sizeof head);
    int at = 15;
    bool full = false;
    // Appends tag, length and value. A 6-byte name placed first starts at 15 and moves at to 23.
    // Once an item does not fit, later ones are left out too, even shorter ones, so the message
    // ends on a whole item.
    auto item = [&](std::uint8_t tag, const std::string& value) {
        if (full) return;
        if (at + 2 + static_cast<int>(value.size()) > kAnswerSize) {
            full = true;
            KV_LOG_WARN("TDataProcessorMachine::SendHisInfoToMa", "answer of bed %d full: items cut", bed);
            return;
        }
        p[at++] = tag;
        p[at++] = static_cast<std::uint8_t>(value.size());
        std::memcpy(p + at, value.data(), value.size());
        at += static_cast<int>(value.size());
        ++p[14];
    };
    auto text = [&](std::uint8_t tag, const std::string& utf8) {
        // Empty fields produce no item. The length is taken after conversion to the monitor's code
        // page, where a character can need a different number of bytes than in UTF-8.
        if (!utf8.empty()) item(tag, CodePage::Utf8ToAnsi(utf8, kItemTextMax, nullptr));
    };
    if (repCode == 0) {
        text(1, answer.hisName);
        if (!answer.hisBirthday.empty())
            item(4, std::string(1, static_cast<char>(AgeOf(answer.hisBirthday, Today()))));
        if (!answer.hisYZ.empty()) {
            int weeks = 0, days = 0;
            // A gestational age that cannot be read ends the method, so nothing is sent, not even
            // the items already written.
            if (!ReadHisGestation(answer.hisYZ, weeks, days)) {
                KV_LOG_ERROR("TDataProcessorMachine::SendHisInfoToMa",
                             "gestational age of bed %d is no weeks+days", bed);
                return;
            }
            item(5, std::string{static_cast<char>(weeks & 0xFF), static_cast<char>(days & 0xFF)});
        }
        text(7, answer.hisGP);
        text(0x14, answer.hisPhone);
        KV_LOG_TRACE("TDataProcessorMachine::SendHisInfoToMa",
                     "repCode = %d,hisRetCheckID = %s,hisPHISID = %s,hisOId = %s,hisIId = %s,hisBedNum = "
                     "%s,hisName = %s,hisBirthday = %s,hisGP = %s,hisYZ = %s,hisPhone = %s,hisSocialId = %s",
                     repCode, answer.hisRetCheckID.c_str(), answer.hisPHISID.c_str(), answer.hisOId.c_str(),
                     answer.hisIId.c_str(), answer.hisBedNum.c_str(), answer.hisName.c_str(),
                     answer.hisBirthday.c_str(), answer.hisGP.c_str(), answer.hisYZ.c_str(),
                     answer.hisPhone.c_str(), answer.hisSocialId.c_str());
    }
    // Byte 0 does not count itself: a bare failure answer is 15 bytes long and carries 14 here.
    p[0] = static_cast<std::uint8_t>(at - 1);
    node->use_size = at;
    KV_LOG_INFO("TDataProcessorMachine::SendHisInfoToMa", "bed %d: repCode %d, %d items", bed, repCode,
                p[14]);
    // A successful code without a single item is not sent; a failure code goes out with the head
    // alone.
    if (repCode == 0 && p[14] == 0) {
        KV_LOG_WARN("TDataProcessorMachine::SendHisInfoToMa", "没有参数！");
        return;
    }
    if (m_Links.SendToController) m_Links.SendToController(node.Get(), connectionId);
}
