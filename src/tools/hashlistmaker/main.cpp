// HashListMaker: lies in the server's update folder; copies the server's
// libraries into it, rebuilds korvan_update.md5str and makes sure the backup
// folder exists. Without a screen it runs the same job and prints the memo.
#include <QApplication>
#include <QCoreApplication>
#include <iostream>

#include "uForm1.h"
#include "uHashListJob.h"
#include "uIniFile.h"
#include "uToolProgram.h"

int main(int argc, char** argv) {
    const std::string folder = ProgramFolder();
    const std::string backup = ReadBackupFolder(folder);
    if (!ToolHasScreen()) {
        QCoreApplication app(argc, argv);
        THashListJobOptions options;
        options.OwnFolder = folder;
        options.BackupFolder = backup;
        options.MemoLine = [](const std::string& line) { std::cout << line << '\n'; };
        const std::string failure = THashListJob(std::move(options)).Run();
        if (failure.empty()) return 0;
        std::cerr << kHashListMakerName << ": " << failure << '\n';
        return 1;
    }
    QApplication app(argc, argv);
    hashlistmaker::TForm1 form(folder, backup);
    form.show();
    const int code = app.exec();
    return code != 0 || !form.Failure().empty() ? 1 : 0;
}
