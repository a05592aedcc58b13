#pragma once
// The console's run log and error log in "<program folder>/log": one line per
// call, the file opened, appended to and closed each time, named after the
// current month. Either log drops a line it cannot write.
#include <cstdint>
#include <mutex>
#include <string>

class TConsoleLog {
public:
    explicit TConsoleLog(std::string programFolder);

    // The log of the running window (a log of the current folder until one is installed).
    static TConsoleLog& Current();
    static void Install(TConsoleLog* log);

    void WriteRunLog(const std::string& text, int code, const std::uint8_t* bytes = nullptr, int count = 0);
    void WriteErrorLog(const std::string& text, int code);

    std::string RunLogPath() const;
    std::string ErrorLogPath() const;

    // ":\t0x01, 0x02, ..." rows of 21 then 20 bytes, ended by CR LF.
    static std::string HexRows(const std::uint8_t* bytes, int count);

private:
    static std::string Stamp(int code);
    static void Append(const std::string& path, const std::string& line);

    std::string m_Folder;  // "<program folder>/log/"
    std::mutex m_RunLock;
    std::mutex m_ErrorLock;
};
