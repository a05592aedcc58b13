// The install step lays out every program folder as its program expects it,
// and a second install over a used folder keeps the site's settings.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "uScratchInstall.h"

namespace {

// The "<missing>" text keeps a file that cannot be opened apart from an empty one, and makes a
// comparison with real content fail.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Returns void because ASSERT_TRUE leaves the function with a bare return; a failure is recorded,
// but the caller goes on. The file is closed, and so written out, when it goes out of scope.
void Append(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append)) << path.toStdString();
    file.write(text);
}

// Ends in a slash, so the Delivered paths of the table can be appended as they are.
const QString kSource = QStringLiteral(KV_SOURCE_DIR "/resources/");

}  // namespace

TEST(InstallLayout, EveryProgramFolderHoldsWhatItsProgramReads) {
    kvtest::TScratchInstall install;
    QString output;
    ASSERT_TRUE(install.Install(&output)) << output.toStdString();
    struct TEntry {
        const char* Path;
        const char* Delivered;  // the source file it must equal, or null for a program or module
    };
    // Source and installed folders do not always share a name: updatefile becomes UpdateFile,
    // netconsole becomes console, and the scoring files land directly in client. A new delivered
    // file needs a row here to have its content checked.
    const TEntry entries[] = {
        {"server/CMX730T_Server", nullptr},
        {"server/libCMX730T_ServerWindow.so", nullptr},
        {"server/ServerLauncher", nullptr},
        {"server/Nightwatch", nullptr},
        {"server/Images/tab_a.bmp", "Images/tab_a.bmp"},
        {"server/Images/tab_b.bmp", "Images/tab_b.bmp"},
        {"server/ServerConfig.ini", "config/ServerConfig.ini"},
        {"server/UpdateFile/korvan_update.md5str", "updatefile/korvan_update.md5str"},
        {"server/UpdateFile/HashListMaker", nullptr},
        {"client/CMX730T_client", nullptr},
        {"client/ClientConfig.ini", "config/ClientConfig.ini"},
        {"client/Images/KorvanLogo.png", "Images/KorvanLogo.png"},
        {"client/Images/StartMonitorN.png", "Images/StartMonitorN.png"},
        {"client/Wave/filel.wav", "Wave/filel.wav"},
        {"client/Wave/filem.wav", "Wave/filem.wav"},
        {"client/Wave/fileh.wav", "Wave/fileh.wav"},
        {"client/KrebsDB.dat", "scoring/KrebsDB.dat"},
        {"client/Fischer2DB.dat", "scoring/Fischer2DB.dat"},
        {"client/FischerDB.dat", "scoring/FischerDB.dat"},
        {"client/CSTDB.dat", "scoring/CSTDB.dat"},
        {"client/fr3/BaseAnalyse.fr3", "fr3/BaseAnalyse.fr3"},
        {"console/Linkbench", nullptr},
        {"console/Options.ini", "netconsole/Options.ini"},
        {"console/Chs.ini", "netconsole/Chs.ini"},
        {"console/Eng.ini", "netconsole/Eng.ini"},
    };
    for (const TEntry& entry : entries) {
        // Names the row in each failure message, since the checks below are the same for all rows.
        SCOPED_TRACE(entry.Path);
        const QFileInfo installed(install.Folder(QString::fromLatin1(entry.Path)));
        ASSERT_TRUE(installed.isFile());
        // Delivered files must equal their source byte for byte. Built ones have no source to
        // compare with, so they only have to be executable, except the .so module, which is loaded
        // and not started.
        if (entry.Delivered)
            EXPECT_EQ(FileBytes(installed.filePath()),
                      FileBytes(kSource + QString::fromLatin1(entry.Delivered)));
        else if (installed.suffix() != QStringLiteral("so"))
            EXPECT_TRUE(installed.isExecutable());
    }
    // The client's settings hold the report upload password: its owner alone reads them.
    EXPECT_EQ(QFileInfo(install.Folder(QStringLiteral("client/ClientConfig.ini"))).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    // Every picture the forms load, in both folders that show forms.
    const int pictures =
        static_cast<int>(QDir(kSource + QStringLiteral("Images")).entryList(QDir::Files).size());
    // Compares the number of files only, so a picture added to the source folder is covered
    // without a new row in the table above.
    for (const char* folder : {"server/Images", "client/Images"})
        EXPECT_EQ(QDir(install.Folder(QString::fromLatin1(folder))).entryList(QDir::Files).size(), pictures)
            << folder;
}

TEST(InstallLayout, ASecondInstallKeepsTheSettingsAndRenewsTheRest) {
    kvtest::TScratchInstall install;
    QString output;
    ASSERT_TRUE(install.Install(&output)) << output.toStdString();
    // These four are the files a site edits; the second install must leave them as they are.
    const char* const kept[] = {"server/ServerConfig.ini", "server/UpdateFile/korvan_update.md5str",
                                "client/ClientConfig.ini", "console/Options.ini"};
    for (const char* path : kept) Append(install.Folder(QString::fromLatin1(path)), "\n; changed on site\n");
    // Two ways for a delivered file to go wrong: the sound is deleted and the text file altered.
    // The second install has to repair both.
    const QString sound = install.Folder(QStringLiteral("client/Wave/fileh.wav"));
    const QString texts = install.Folder(QStringLiteral("console/Chs.ini"));
    ASSERT_TRUE(QFile::remove(sound));
    Append(texts, "\n; stale\n");
    ASSERT_TRUE(install.Install(&output)) << output.toStdString();
    // A file replaced by the delivered one would lose the marker, and one with text added behind
    // it would no longer end with it.
    for (const char* path : kept)
        EXPECT_TRUE(FileBytes(install.Folder(QString::fromLatin1(path))).endsWith("; changed on site\n"))
            << path;
    EXPECT_EQ(FileBytes(sound), FileBytes(kSource + QStringLiteral("Wave/fileh.wav")));
    EXPECT_EQ(FileBytes(texts), FileBytes(kSource + QStringLiteral("netconsole/Chs.ini")));
}

// Has its own main so that the Qt application object exists before the first test and outlives the
// last.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
