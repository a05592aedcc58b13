/*
 * Runs cmake's install step for the build folder into a temporary prefix owned by the object, and
 * hands back cmake's merged output along with the verdict.
 */
#include "uScratchInstall.h"

#include <QProcess>

namespace kvtest {

TScratchInstall::TScratchInstall() : m_Prefix(QStringLiteral(KV_BUILD_DIR "/install-XXXXXX")) {}

bool TScratchInstall::Install(QString* output) {
    if (!m_Prefix.isValid()) {
        if (output) *output = QStringLiteral("no scratch prefix under " KV_BUILD_DIR);
        return false;
    }
    QProcess cmake;
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start(QStringLiteral(KV_CMAKE_COMMAND), {QStringLiteral("--install"), QStringLiteral(KV_BUILD_DIR),
                                                   QStringLiteral("--prefix"), Prefix()});
    const bool done = cmake.waitForFinished(120000);
    if (output) *output = QString::fromUtf8(cmake.readAll());
    // A time-out after 120 s, a crash and a non-zero exit code all count as failure.
    return done && cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0;
}

}  // namespace kvtest
