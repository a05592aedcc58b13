/*
 * Sends a report PDF to the server's FTP service in three steps that can also be used apart.
 * TargetFromConfig works out host, port and account, Transfer does the blocking libcurl upload and
 * sorts its outcome into a TResult, and ReportResult turns that into a log line, a message box or
 * an exception. Upload runs all three on the calling thread. Transfer touches no window, so it can
 * run on another thread and leave its result and reason for ReportResult on the GUI thread.
 */
#include "uFtp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <cstdio>
#include <curl/curl.h>
#include <memory>
#include <stdexcept>

#include "uClientConfig.h"
#include "uClientProgramFolder.h"
#include "uLog.h"
#include "uMessageBoxService.h"

namespace {

// The folder name is also written out in the MKD command in Transfer and in the messages of
// ReportResult; they must change together.
const char* const kRemoteFolder = "FTP";

// Frees the handle on each early return of Transfer.
struct TCurlEasy {
    TCurlEasy() : Handle(curl_easy_init()) {}
    ~TCurlEasy() {
        if (Handle) curl_easy_cleanup(Handle);
    }
    CURL* Handle;
};

// libcurl does not copy the list, so it has to live until the transfer has ended.
struct TCurlList {
    ~TCurlList() {
        if (List) curl_slist_free_all(List);
    }
    curl_slist* List = nullptr;
};

// libcurl passes 1 as size, so the item count from fread is the byte count it expects. No file
// size is announced; a return of 0 ends the upload.
size_t ReadFromFile(char* buffer, size_t size, size_t count, void* user) {
    return std::fread(buffer, size, count, static_cast<std::FILE*>(user));
}

// Failures the user sees as "cannot connect". A refused login counts among them, as does a host
// that makes no valid URL. Timeouts are judged in Transfer, since they need the reply code as
// well.
bool IsConnectFailure(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_LOGIN_DENIED:
        case CURLE_FTP_WEIRD_SERVER_REPLY:
        case CURLE_URL_MALFORMAT:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::uint16_t TFtp::FtpPort(int serverPort) {
    // The mask wraps the port to 16 bits: 8000 gives 8001, and 70000 gives 70001 - 65536 = 4465.
    return static_cast<std::uint16_t>((serverPort + 1) & 0xFFFF);
}

bool TFtp::TargetFromConfig(TClientConfig& config, TTarget& target) {
    if (!QFileInfo::exists(QDir(ClientProgramFolder()).filePath(QStringLiteral("ClientConfig.ini")))) return false;
    config.LoadConfig();
    // A host that is empty or only blanks means the server on this machine.
    target.Host = config.host.trimmed().isEmpty() ? QStringLiteral("127.0.0.1") : config.host.trimmed();
    target.Port = FtpPort(config.port);
    target.User = config.ReportFtpUser;
    target.Password = config.ReportFtpPassword;
    return true;
}

TFtp::TResult TFtp::Transfer(const TTarget& target, const QString& localFile, const QString& name, QString* why) {
    auto fail = [why](TResult result, const QString& reason) {
        if (why) *why = reason;
        return result;
    };
    // Keeps the name a single path component: "report.pdf" passes, while "../a.pdf", "a\b.pdf" and
    // ".a.pdf" are refused before the file is opened.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.startsWith(QLatin1Char('.')))
        return fail(TResult::TransferFailed, QStringLiteral("not a plain file name: ") + name);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(QFile::encodeName(localFile).constData(), "rb"),
                                                        &std::fclose);
    if (!file) return fail(TResult::TransferFailed, QStringLiteral("cannot read ") + localFile);
    TCurlEasy curl;
    if (!curl.Handle) return fail(TResult::TransferFailed, QStringLiteral("no transfer handle"));
    // Blanks, "#" and non-ASCII bytes would break the URL: "a b.pdf" becomes "a%20b.pdf".
    char* escaped = curl_easy_escape(curl.Handle, name.toUtf8().constData(), 0);
    QString host = target.Host;
    // An IPv6 address needs brackets, or its colons would run into the one before the port: "::1"
    // becomes "[::1]".
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['))) host = QStringLiteral("[%1]").arg(host);
    // The escaped name goes in with the last arg(), because a further one would take an escape
    // such as %20 for a place marker.
    const QByteArray url = QStringLiteral("ftp://%1:%2/%3/%4")
                               .arg(host)
                               .arg(target.Port)
                               .arg(QLatin1String(kRemoteFolder), QString::fromUtf8(escaped ? escaped : ""))
                               .toUtf8();
    curl_free(escaped);
    // Passed as options, user and password need no URL escaping for characters such as "@" or ":".
    const QByteArray user = target.User.toUtf8();
    const QByteArray password = target.Password.toUtf8();
    TCurlList quote;
    // "*": the service answers an existing folder with a refusal, which may pass.
    quote.List = curl_slist_append(nullptr, "*MKD FTP");
    char error[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.Handle;
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    // Text mode may convert line ends, which would damage a PDF.
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
    // No port address means libcurl opens the data connection itself, which is passive mode.
    curl_easy_setopt(c, CURLOPT_FTPPORT, nullptr);
    // Runs after the login and before the upload, so a missing folder exists by the time the file
    // is stored.
    curl_easy_setopt(c, CURLOPT_QUOTE, quote.List);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadFromFile);
    curl_easy_setopt(c, CURLOPT_READDATA, file.get());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 30L);
    // Keeps libcurl from using signals for its timeouts, which is needed when this runs outside
    // the main thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    const CURLcode code = curl_easy_perform(c);
    if (code == CURLE_OK) return TResult::Sent;
    const QString reason = QString::fromUtf8(error[0] ? error : curl_easy_strerror(code));
    long connectCode = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &connectCode);
    // Connecting and a stalled transfer time out with the same code. Reply code 0 means the
    // service never answered, so it counts as no connection; after any reply it is a failed
    // transfer.
    if (IsConnectFailure(code) || (code == CURLE_OPERATION_TIMEDOUT && connectCode == 0))
        return fail(TResult::NoConnection, reason);
    if (code == CURLE_REMOTE_ACCESS_DENIED) return fail(TResult::FolderRefused, reason);
    return fail(TResult::TransferFailed, reason);
}

bool TFtp::Upload(const QString& name) {
    const QString local = QDir(ClientProgramFolder()).filePath(QStringLiteral("PDFFile/") + name);
    TTarget target;
    // Result and reason are preset for a missing settings file, which is therefore reported like a
    // failed connection, with the message box.
    QString why = QStringLiteral("ClientConfig.ini not found");
    TResult result = TResult::NoConnection;
    if (TargetFromConfig(*TClientConfig::GetInstance(), target)) result = Transfer(target, local, name, &why);
    return ReportResult(result, name, target, why);
}

// Only NoConnection shows a box. FolderRefused is logged and then thrown, so callers must be ready
// to catch it; TransferFailed leaves the switch for the log line at the end.
bool TFtp::ReportResult(TResult result, const QString& name, const TTarget& target, const QString& why) {
    switch (result) {
        case TResult::Sent:
            KV_LOG_INFO("TFtp::Upload", "%s sent to %s:%u", name.toUtf8().constData(),
                        target.Host.toUtf8().constData(), static_cast<unsigned>(target.Port));
            return true;
        case TResult::NoConnection:
            KV_LOG_ERROR("TFtp::Upload", "%s: no connection to the FTP service %s:%u: %s", name.toUtf8().constData(),
                         target.Host.toUtf8().constData(), static_cast<unsigned>(target.Port),
                         why.toUtf8().constData());
            ShowMessageBox(nullptr, QStringLiteral("Prompt"), QStringLiteral("FTP cannot connect to the server."),
                           QMessageBox::Critical, QMessageBox::Ok);
            return false;
        case TResult::FolderRefused:
            KV_LOG_ERROR("TFtp::Upload", "%s: the folder FTP is refused: %s", name.toUtf8().constData(),
                         why.toUtf8().constData());
            throw std::runtime_error("the FTP service refuses the folder FTP: " + why.toStdString());
        case TResult::TransferFailed:
            break;
    }
    KV_LOG_ERROR("TFtp::Upload", "%s was not sent: %s", name.toUtf8().constData(), why.toUtf8().constData());
    return false;
}
