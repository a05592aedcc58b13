// The report upload into the server's own FTP service on loopback: the file
// lands byte for byte and again replaces it; the port rule; a service that
// is down or a wrong password: the box, false, the local PDF kept.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <memory>

#include "uClientConfig.h"
#include "uClientFolder.h"
#include "uClientTestSupport.h"
#include "uFtp.h"
#include "uFtpService.h"
#include "uLog.h"
#include "uMessageBoxRecorder.h"

namespace {

const char* const kDownPassword = "down-secret-77";

// Runs a real FTP service for each test and steers the client to it through ClientConfig.ini.
struct FtpFixture : ::testing::Test {
    void SetUp() override {
        server = QDir(ClientTestFolder()).filePath(QStringLiteral("server"));
        // Emptied first, so a file from an earlier test cannot pass for a fresh upload.
        QDir(server).removeRecursively();
        QDir().mkpath(server);
        TFtpAccounts accounts;
        accounts.UpPassword = "up-secret-1";
        accounts.DownPassword = kDownPassword;
        service = std::make_unique<TFtpService>(server.toStdString(), accounts);
        std::string why;
        // Port 0 lets the system pick a free port, which is then read back with Port().
        ASSERT_TRUE(service->Open(0, &why)) << why;
        // The client adds one to the configured server port to reach FTP. A service on 50001
        // therefore needs port=50000 in the file.
        Point(service->Port() - 1, kDownPassword);
    }
    void TearDown() override {
        service.reset();
        // The configuration object is shared by the whole process, so it is reloaded from a file
        // without this test's host and account.
        WriteTextFile(ClientFilePath(QStringLiteral("ClientConfig.ini")), "[Connection]\nport=1\n");
        TClientConfig::GetInstance()->LoadConfig();
    }
    // Only writes the file and reloads nothing, so the tests depend on the upload taking up the
    // settings written here.
    void Point(int serverPort, const char* password) {
        WriteTextFile(ClientFilePath(QStringLiteral("ClientConfig.ini")),
                      "[Connection]\nhost=127.0.0.1\nport=" + QByteArray::number(serverPort) +
                          "\n[ReportFtp]\nReportFtpUser=korvan_down\nReportFtpPassword=" + password + "\n");
    }
    // Random bytes instead of a real PDF: line ends and zero bytes occur too, so a transfer in
    // text mode would show up in the comparison. Returns what was written.
    QByteArray WritePdf(const QString& name, int size) {
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>(QRandomGenerator::global()->bounded(256));
        QDir().mkpath(QDir(ClientTestFolder()).filePath(QStringLiteral("PDFFile")));
        WriteTextFile(LocalPdf(name), bytes);
        return bytes;
    }
    static QString LocalPdf(const QString& name) {
        return QDir(ClientTestFolder()).filePath(QStringLiteral("PDFFile/") + name);
    }
    // Uploads land in UpdateFile/FTP below the service's root folder.
    QByteArray Arrived(const QString& name) const {
        return ReadTextFile(QDir(server).filePath(QStringLiteral("UpdateFile/FTP/") + name));
    }

    TMessageBoxRecorder boxes;
    QString server;
    std::unique_ptr<TFtpService> service;
};

TEST_F(FtpFixture, PutsTheFileIntoTheServiceFolderAndReplacesIt) {
    // Logging is switched on at trace level because the password check at the end would prove
    // nothing with a silent log.
    TLog::GetInstance()->SetActive(true);
    TLog::GetInstance()->SetLevel(LOG_TRACE);
    const QByteArray first = WritePdf(QStringLiteral("4711.pdf"), 300000);
    ASSERT_TRUE(TFtp().Upload(QStringLiteral("4711.pdf")));
    EXPECT_EQ(Arrived(QStringLiteral("4711.pdf")), first);
    // Much shorter than the first file: appending, or leaving the old tail in place, would fail
    // the comparison.
    const QByteArray second = WritePdf(QStringLiteral("4711.pdf"), 1000);
    ASSERT_TRUE(TFtp().Upload(QStringLiteral("4711.pdf")));
    EXPECT_EQ(Arrived(QStringLiteral("4711.pdf")), second);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(ClientLogText().contains(QString::fromLatin1(kDownPassword))) << "the password is never logged";
}

TEST_F(FtpFixture, NoServiceOrAWrongPasswordShowsTheBoxAndKeepsThePdf) {
    const QByteArray bytes = WritePdf(QStringLiteral("4712.pdf"), 2000);
    // The service is still running here, so only the password can make this upload fail.
    Point(service->Port() - 1, "wrong");
    EXPECT_FALSE(TFtp().Upload(QStringLiteral("4712.pdf")));
    // Kept before the reset, since service is null afterwards.
    const int port = service->Port();
    service.reset();
    // The right password again, so this second failure comes from the closed port alone.
    Point(port - 1, kDownPassword);
    EXPECT_FALSE(TFtp().Upload(QStringLiteral("4712.pdf")));
    const auto shown = boxes.Boxes();
    // One box for each failed upload.
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& box : shown) {
        EXPECT_EQ(box.Text, QStringLiteral("FTP cannot connect to the server."));
        EXPECT_EQ(box.Caption, QStringLiteral("Prompt"));
        EXPECT_FALSE(box.Text.contains(QString::fromLatin1(kDownPassword)));
    }
    EXPECT_EQ(ReadTextFile(LocalPdf(QStringLiteral("4712.pdf"))), bytes);
}

TEST(Ftp, ServicePortIsOneAboveTheServersIn16Bits) {
    // The last case wraps: 65535 + 1 is 65536, which is 0 in 16 bits.
    const std::pair<int, int> cases[] = {{9999, 10000}, {65321, 65322}, {65535, 0}};
    for (const auto& [server, ftp] : cases) EXPECT_EQ(TFtp::FtpPort(server), ftp) << server;
}

}  // namespace
