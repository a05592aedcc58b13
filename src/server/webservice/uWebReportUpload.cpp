// Command 20 of the clients: report upload notices (the PDF a client put on
// the FTP service goes to the web service), HIS queries, the HIS queue list
// and monitoring-start notices.
#include <QString>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "uClientDataSet.h"
#include "uDataBasePool.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uServerDataModule.h"
#include "uWebExchange.h"
#include "uWebJson.h"

namespace {

const char* const kHisTag = "TDataProcessorClient::ProcessHisData";

// Turns UTF-8 into UTF-16 bytes, low byte first and without a byte order mark: "A" becomes 41 00.
// A character outside the basic plane takes two units, so four bytes.
std::string WebUtf16Le(const std::string& utf8) {
    const std::u16string text =
        QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())).toStdU16String();
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// The next field of the notice: the text before the next "&"; without one the field is empty
// and the text stays as it is.
std::string WebNextField(std::string& text) {
    // A field counts only when an "&" ends it: "7&12" gives "7", then an empty field with "12"
    // left over.
    const std::size_t p = text.find('&');
    if (p == std::string::npos) return {};
    std::string field = text.substr(0, p);
    text.erase(0, p + 1);
    return field;
}

// Accepts 1 to 32 ASCII digits. The id stays text and is never converted to a number, so its
// length cannot overflow anything.
bool WebIsDecimal(const std::string& text) {
    return !text.empty() && text.size() <= 32 && text.find_first_not_of("0123456789") == std::string::npos;
}

// text with the bytes as upper-case hexadecimal digits put in after marker.
std::string WebSpliceHex(const std::string& text, const std::string& marker, const std::string& bytes) {
    // The marker has to match the writer's spacing exactly, or the exception below is thrown. A
    // quote inside a patient's field is escaped in JSON, so such a value cannot pass for the
    // marker. The byte 0x2F goes in as "2F".
    static const char kDigits[] = "0123456789ABCDEF";
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) throw std::logic_error("report text without its data member");
    const std::size_t cut = at + marker.size();
    std::string out;
    out.reserve(text.size() + bytes.size() * 2);
    out.append(text, 0, cut);
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    out.append(text, cut, std::string::npos);
    return out;
}

}  // namespace

// Sends the head bytes followed by the text as UTF-16. An empty text gives a message of the head
// alone, which is how a client learns that there is no result.
void TWebExchange::SendAnswer(CellClient* client, const unsigned char* head, int headLength,
                              const std::string& utf8) {
    // Loaded once, so the pointer tested is also the one used at the end, even if the link is
    // changed meanwhile.
    IWebClientLink* link = m_Link.load();
    if (!link || !m_Options.Pool) return;
    const std::string text = WebUtf16Le(utf8);
    TMemNodeHandle node = TakeMemNode(m_Options.Pool, headLength + static_cast<int>(text.size()));
    if (!node.Get()) return;
    std::memcpy(node.Get()->buffer, head, static_cast<std::size_t>(headLength));
    std::memcpy(node.Get()->buffer + headLength, text.data(), text.size());
    node.Get()->use_size = headLength + static_cast<int>(text.size());
    link->SendToClient(client, node.Get());
}

// Picks the handler by the third byte; unknown values are ignored. The size check here covers that
// byte and the three head bytes that HisList and MonitoringStart use without a check of their own.
// Exceptions a handler lets out are logged here and go no further.
void TWebExchange::ProcessHisData(CellClient* client, MemNode* message) {
    if (!message || message->use_size < 3) return;
    try {
        switch (message->buffer[2]) {
            case 1:
                ReportUpload(client, message);
                break;
            case 2:
                HisQuery(client, message);
                break;
            case 4:
                HisList(client, message);
                break;
            case 5:
                MonitoringStart(message);
                break;
            default:
                break;
        }
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kHisTag, "%s", e.what());
    }
}

// Reads the notice, finds the PDF by record id, wraps it in JSON, posts it and, on success, marks
// the record and files the PDF away. Kind 2 works on HIS records and gets the service's answer
// sent back; kind 1 works on cloud records and gets none.
void TWebExchange::ReportUpload(CellClient* client, const MemNode* m) {
    // Without its kind byte a notice says nothing to act on.
    if (m->use_size < 4 || !m_Options.DataModule) return;
    const std::uint8_t kind = m->buffer[3];
    std::string text = ClientTextToUtf8(m->buffer + 4, m->use_size - 4);
    std::string f[10];
    // Fields are cut off from the front, so their order is fixed: f[1] is the record id, f[3] the
    // name and f[8] the operator's id. Missing fields come out empty.
    for (std::string& field : f) field = WebNextField(text);
    const std::string& docId = f[1];
    const std::string& name = f[3];
    // The record's id names a file: anything but digits could leave the folder.
    if (!WebIsDecimal(docId)) {
        KV_LOG_WARN(kHisTag, "report upload notice without a valid record id dropped (%zu characters)",
                    docId.size());
        return;
    }
    TClientDataSet user;
    // A failed query ends the notice, while an unknown operator only leaves the name empty in the
    // report.
    if (!m_Options.DataModule->CreateCdsBySql("SELECT emp_name FROM sys_user WHERE sys_id = ?", {f[8]}, user))
        return;
    std::string operatorName;
    if (!user.IsEmpty()) {
        user.First();
        operatorName = user.FieldByName("emp_name")->AsString().toStdString();
    }
    namespace fs = std::filesystem;
    const fs::path folder =
        m_Options.ProgramFolder.empty() ? fs::current_path() : fs::path(m_Options.ProgramFolder);
    const fs::path pdf = folder / "UpdateFile" / "FTP" / (docId + ".pdf");
    const fs::path filed = folder / "UploadPDF";
    std::error_code ec;
    // An error here is not acted on; if the folder is missing, the rename at the end fails and the
    // PDF stays where it is.
    fs::create_directories(filed, ec);
    std::ifstream in(pdf, std::ios::binary);
    if (!in) {
        KV_LOG_DEBUG(kHisTag, "no report file for record %s", docId.c_str());
        return;
    }
    // With an error code file_size returns the largest value of its type, so the log line below
    // prints 0 instead. The limit is tested before the buffer is allocated.
    const std::uintmax_t size = fs::file_size(pdf, ec);
    if (ec || size > static_cast<std::uintmax_t>(kMaxReportBytes)) {
        KV_LOG_ERROR(kHisTag, "report of record %s refused: %ju bytes, at most %lld", docId.c_str(),
                     static_cast<std::uintmax_t>(ec ? 0 : size), static_cast<long long>(kMaxReportBytes));
        static const unsigned char kHead[3] = {2, 20, 3};
        // Kind 2 gets the bare head, so its client is not left waiting.
        if (kind == 2) SendAnswer(client, kHead, 3, {});
        return;
    }
    KV_LOG_INFO(kHisTag, "HISpdfDocID:%s,PdfPath:%s,BeforeHISpdfSize:%ld", docId.c_str(), pdf.c_str(),
                static_cast<long>(size));
    std::string content(static_cast<std::size_t>(size), '\0');
    in.read(content.data(), static_cast<std::streamsize>(size));
    // Trims the buffer to what was really read, in case the file became shorter after its size was
    // taken.
    content.resize(static_cast<std::size_t>(in.gcount()));
    in.close();

    Json::Value report(Json::objectValue);
    report["id"] = f[0];
    report["archiveId"] = docId;
    report["socialId"] = f[2];
    report["name"] = name;
    report["phone"] = f[4];
    report["gp"] = f[5];
    report["gestationalAge"] = f[6];
    report["operatorTime"] = f[7];
    report["operatorName"] = operatorName;
    // Has to be present and empty: WebSpliceHex looks for this member with its opening quote and
    // puts the digits right behind it.
    report["reportData"] = "";
    // The hexadecimal text needs no escape, so it goes straight into the
    // written text: the report is held once as bytes and once as text.
    std::string json = WebSpliceHex(TWebRequest::WriteJson(report, false), "\"reportData\" : \"", content);
    // The hexadecimal text is twice the PDF's size and the encoded form is at least as long again,
    // so each earlier copy is released before the next step needs memory.
    content.clear();
    content.shrink_to_fit();
    const std::string form = TWebRequest::EncodeText(json);
    json.clear();
    json.shrink_to_fit();
    // One copy of the settings serves the whole post, so a change made meanwhile cannot mix old
    // and new values.
    const TWebExchangeSettings s = Snapshot();

    KV_LOG_INFO(kHisTag, "上传报告 DocID:%s", docId.c_str());
    KV_LOG_TRACE(kHisTag, "上传报告 DocID:%s,Name:%s", docId.c_str(), name.c_str());
    std::string answer;
    // Caught here and not in ProcessHisData, so that a failed post still reaches the last line and
    // kind 2 gets an empty answer.
    try {
        answer = TWebRequest(s.Web).Post(s.Web.WebPostHost, "data", form);
    } catch (const std::exception& e) {
        answer.clear();
        KV_LOG_ERROR(kHisTag, "上传报告失败 DocID:%s,%s", docId.c_str(), e.what());
    }
    if (!answer.empty()) {
        Json::Value root;
        // An answer that is no JSON changes nothing in the database or on disk, but is still
        // passed on to a kind 2 client.
        if (WebJsonParse(answer, root)) {
            if (!root.isObject()) return;
            std::int64_t code = 0;
            // A missing code counts as 0, so an object without one is a success. A code that is
            // present but cannot be read as an integer ends the notice.
            if (WebJsonHas(root, "code") && !WebJsonInteger(root, "code", code)) return;
            if (code == 0) {
                KV_LOG_INFO(kHisTag, "上传报告成功 DocID:%s", docId.c_str());
                // Each update also tests the record's own flag, so a notice of the wrong kind
                // leaves post_status alone. The delete takes the record out of the table
                // SendDocumentsToUpload reads, which ends the repeated requests for it.
                TDataBasePool& db = m_Options.DataModule->DataBasePool();
                if (kind == 2) {
                    (void)db.ExecSQL("UPDATE document SET post_status = 1 WHERE doc_id = ? AND IsHis = 1",
                                     {docId});
                } else if (kind == 1) {
                    (void)db.ExecSQL("UPDATE document SET post_status = 1 WHERE doc_id = ? AND IsCloud = 1",
                                     {docId});
                    (void)db.ExecSQL("DELETE FROM document_not_uploaded WHERE doc_id = ?", {docId});
                }
                const fs::path moved = filed / pdf.filename();
                // The error-code form does not throw: if the move fails, the database keeps its
                // new state and the PDF stays in its old folder.
                fs::rename(pdf, moved, ec);
                if (!ec && fs::exists(moved, ec))
                    KV_LOG_INFO(kHisTag, "HISpdfDocID:%s,PdfPath:%s,AfterHISpdfSize:%ld", docId.c_str(),
                                moved.c_str(), static_cast<long>(fs::file_size(moved, ec)));
            } else {
                KV_LOG_INFO(kHisTag, "上传报告失败 RetCode:%lld,DocID:%s", static_cast<long long>(code),
                            docId.c_str());
            }
        }
    }
    static const unsigned char kHead[3] = {2, 20, 3};
    if (kind == 2) SendAnswer(client, kHead, 3, answer);
}

// Byte 3 is the query type and the rest is the key. The answer starts with the request's own four
// head bytes, so the client can match it to its query by type.
void TWebExchange::HisQuery(CellClient* client, const MemNode* m) {
    if (m->use_size < 4) return;
    const int type = m->buffer[3];
    const std::string key = ClientTextToUtf8(m->buffer + 4, m->use_size - 4);
    const TWebExchangeSettings s = Snapshot();
    Json::Value query(Json::objectValue);
    query["ID"] = key;
    query["QuaryType"] = type;
    query["centerID"] = s.Web.ServerNo;
    KV_LOG_INFO(kHisTag, "[发起查询请求]QuaryType:%d,centerID:%s", type, s.Web.ServerNo.c_str());
    KV_LOG_TRACE(kHisTag, "[发起查询请求]QuaryType:%d,ID:%s,centerID:%s", type, key.c_str(),
                 s.Web.ServerNo.c_str());
    std::string answer;
    try {
        // A failure is turned into an empty answer below, so the client gets a message back
        // whether the service had a result, had none or could not be reached.
        answer = TWebRequest(s.Web).PostJson(s.Web.WebGetInfoHost, "data", query, TWebForm::CompactEncoded);
        if (answer.empty()) {
            KV_LOG_INFO(kHisTag, "[无查询结果]QuaryType:%d", type);
            KV_LOG_TRACE(kHisTag, "[无查询结果]ID:%s", key.c_str());
        } else {
            KV_LOG_INFO(kHisTag, "[查询请求结果]%zu bytes", answer.size());
            KV_LOG_TRACE(kHisTag, "[查询请求结果]Result:%s", answer.c_str());
        }
    } catch (const std::exception& e) {
        answer.clear();
        KV_LOG_WARN(kHisTag, "HIS query failed, the client gets an empty answer: %s", e.what());
    }
    SendAnswer(client, m->buffer, 4, answer);
}

// Answers from the list already held by the exchange, without a web request, under the three head
// bytes of the request.
void TWebExchange::HisList(CellClient* client, const MemNode* m) {
    const std::string list = CopyHisList();
    SendAnswer(client, m->buffer, 3, list);
    KV_LOG_TRACE(kHisTag, "%s", list.c_str());
}

// Passes the id that follows the three head bytes to the web service. The client gets no answer,
// so success or failure shows only in the log.
void TWebExchange::MonitoringStart(const MemNode* m) {
    const std::string id = ClientTextToUtf8(m->buffer + 3, m->use_size - 3);
    const TWebExchangeSettings s = Snapshot();
    Json::Value start(Json::objectValue);
    start["id"] = id;
    try {
        const std::string answer =
            TWebRequest(s.Web).PostJson(s.Web.WebUploadStartFlag, "data", start, TWebForm::CompactEncoded);
        Json::Value root;
        std::int64_t code = 0;
        // Only a code that is present and is either unreadable or not 0 counts as a refusal. An
        // answer that is no JSON object, or has no code, passes without a log line.
        if (WebJsonParse(answer, root) && root.isObject() && WebJsonHas(root, "code") &&
            (!WebJsonInteger(root, "code", code) || code != 0))
            KV_LOG_TRACE(kHisTag, "发送监护开始标识失败，id:%s", id.c_str());
    } catch (const std::exception& e) {
        // The id is personal data: only the trace level names it.
        KV_LOG_WARN(kHisTag, "monitoring start flag not sent: %s", e.what());
        KV_LOG_TRACE(kHisTag, "monitoring start flag not sent, id:%s", id.c_str());
    }
}

// Gives the remote records noted under this phone number to the patient. An empty phone or patient
// id does nothing, so records without a number are not gathered under one patient. It stops at the
// first failed update and neither commits nor rolls back, which leaves earlier updates to the
// caller's transaction, if there is one.
void TWebExchange::LinkRemoteDocuments(TDbConnection* conn, const std::string& phone,
                                       const std::string& pId) {
    if (!conn || phone.empty() || pId.empty()) return;
    TDbRows rows;
    if (!conn->Query("SELECT doc_id FROM remote_document_not_patient WHERE phone = ?", {phone}, rows)) return;
    std::vector<std::string> docs;
    for (std::size_t r = 0; r < rows.RowCount(); ++r) docs.push_back(rows.Value(r, "doc_id").AsText());
    for (const std::string& doc : docs)
        if (!conn->Exec("UPDATE document SET p_id = ? WHERE doc_id = ?", {pId, doc})) return;
}
