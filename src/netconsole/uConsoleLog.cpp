/*
 * Turns each call into one stamped text line and appends it to a monthly file under the log
 * folder. The line is built before the lock is taken, and each log has its own mutex, so a slow
 * run log does not hold up error lines. Callers reach the log in use through Current, which
 * Install redirects.
 */
#include "uConsoleLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <atomic>

#include "uTickCount.h"

namespace {
// Not owned: Install stores the bare pointer, so a log must be replaced here before it is
// destroyed.
std::atomic<TConsoleLog*> g_ConsoleLog{nullptr};
}

TConsoleLog::TConsoleLog(std::string programFolder) {
    if (!programFolder.empty() && programFolder.back() != '/') programFolder += '/';
    m_Folder = programFolder + "log/";
}

TConsoleLog& TConsoleLog::Current() {
    if (TConsoleLog* log = g_ConsoleLog.load()) return *log;
    static TConsoleLog fallback(QDir::currentPath().toStdString());
    return fallback;
}

void TConsoleLog::Install(TConsoleLog* log) {
    g_ConsoleLog.store(log);
}

std::string TConsoleLog::RunLogPath() const {
    return m_Folder + "log" + QDate::currentDate().toString("yyyyMM").toStdString() + ".log";
}

std::string TConsoleLog::ErrorLogPath() const {
    return m_Folder + "error" + QDate::currentDate().toString("yyyyMM").toStdString() + ".log";
}

std::string TConsoleLog::Stamp(int code) {
    const QDateTime now = QDateTime::currentDateTime();
    return now.toString("yyyy-MM-dd h:mm:ss").toStdString() + " [" + std::to_string(ConsoleTickCount()) +
           "]::" + std::to_string(code) + " ";
}

std::string TConsoleLog::HexRows(const std::uint8_t* bytes, int count) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text = ":\t";
    // Six characters a byte (0x1F, comma and space), three a row break, four for the colon, tab
    // and closing CR LF.
    text.reserve(static_cast<size_t>(count) * 6 + count / 20 * 3 + 4);
    for (int i = 0; i < count; ++i) {
        text += "0x";
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
        text += ", ";
        // Breaks follow indexes 20, 40 and so on; the last-byte test keeps 21 bytes from leaving
        // an empty second row.
        if (i > 0 && i % 20 == 0 && i != count - 1) text += "\r\n\t";
    }
    text += "\r\n";
    return text;
}

void TConsoleLog::Append(const std::string& path, const std::string& line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (fd < 0) return;
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        // write may take only part of the line, so the loop goes on from the first byte not yet
        // taken.
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
}

void TConsoleLog::WriteRunLog(const std::string& text, int code, const std::uint8_t* bytes, int count) {
    std::string line = Stamp(code) + text;
    line += bytes && count > 0 ? HexRows(bytes, count) : std::string("\r\n");
    std::lock_guard<std::mutex> guard(m_RunLock);
    Append(RunLogPath(), line);
}

void TConsoleLog::WriteErrorLog(const std::string& text, int code) {
    const std::string line = Stamp(code) + text + "\r\n";
    std::lock_guard<std::mutex> guard(m_ErrorLock);
    Append(ErrorLogPath(), line);
}
