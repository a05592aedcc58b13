#pragma once
// The install step of this build (cmake --install) into a scratch prefix
// under the build folder, as scripts/run lays out run/: the program folders
// server/, client/ and console/. The prefix is removed again at the end.
#include <QString>
#include <QTemporaryDir>

namespace kvtest {

class TScratchInstall {
public:
    TScratchInstall();
    // Runs the install step (again) into the prefix; false with cmake's
    // output in *output when it fails.
    bool Install(QString* output = nullptr);
    QString Prefix() const { return m_Prefix.path(); }
    QString Folder(const QString& programFolder) const { return m_Prefix.filePath(programFolder); }

private:
    QTemporaryDir m_Prefix;
};

}  // namespace kvtest
