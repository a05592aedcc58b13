#pragma once
// Puts a report PDF into the folder "FTP" of the server's FTP service
// (libcurl): passive mode, binary transfer, the folder made when missing,
// a file of that name replaced. The service listens one port above the
// server (16-bit). The account comes from [ReportFtp] of the client's
// settings; its password never goes into a URL, a log line or a box.
#include <QString>
#include <cstdint>

class TClientConfig;

class TFtp {
public:
    enum class TResult { Sent, NoConnection, FolderRefused, TransferFailed };

    struct TTarget {
        QString Host;
        std::uint16_t Port = 0;
        QString User;
        QString Password;
    };

    // The FTP port of a server port: (port + 1) & 0xFFFF.
    static std::uint16_t FtpPort(int serverPort);
    // The service of the server in the client's ClientConfig.ini (read again);
    // false without that file.
    static bool TargetFromConfig(TClientConfig& config, TTarget& target);

    // Any thread, no box: puts the local file under the remote name `name`.
    // Connecting gives up after 10 s, a transfer after 30 s without progress.
    static TResult Transfer(const TTarget& target, const QString& localFile, const QString& name, QString* why = nullptr);

    // GUI thread: PDFFile/<name> of the program folder to the service. A
    // failed connection or login shows "FTP cannot connect to the server."
    // and answers false, as does a failed transfer (the local file stays);
    // a refused folder "FTP" throws std::runtime_error.
    bool Upload(const QString& name);
    // GUI thread: logs and shows the result of a Transfer of `name` as Upload
    // does (and throws as it does); true when the file was sent.
    static bool ReportResult(TResult result, const QString& name, const TTarget& target, const QString& why);
};
