/*
 * Joins two built-in tables of keys and English texts with the ini file. The constructor asks the
 * ini object for every table key, handing over the built-in text as the default, and keeps the
 * answers in one hash per section. Main and Out then answer from those hashes, while ReadMainNow
 * goes back to the ini object and DefaultOf looks at the tables alone.
 */
#include "uConsoleTexts.h"

#include <cstring>

#include "uIniFile.h"

namespace {

struct TTextDefault {
    const char* key;
    const char* text;
};

// A key here is both the name in section MainForm and the name callers pass to Main, matched
// exactly, so renaming one breaks existing ini files and lookups alike. HasMain knows these keys
// and no others.
const TTextDefault kConsoleMainTexts[] = {
    {"Caption", "Network Control"},
    {"Label1Port", "Port"},
    {"BitBtn_Start", "Start"},
    {"BitBtn_Stop", "Stop"},
    {"BitBtn_Refresh", "Refresh"},
    {"BitBtn_Statistics", "Stat"},
    {"BitBtn_Time", "Time"},
    {"BitBtn_Exit", "Exit"},
    {"CB_SubTypeAll", "All Device"},
    {"CB_SubType1", "RS485"},
    {"CB_SubType2", "Wireless"},
    {"CB_SubType3", "Network"},
    {"LabelTime", "Start Time"},
    {"LabelChildTitle1", "No.    Data     Error Power Signal"},
    {"TabSheetPro", "Programme Mode"},
    {"TabSheetStat", "Stat Data"},
    {"TabSheetUpdateCOM", "UpdateCOM"},
    {"CB_Signal", "Get Signal"},
    {"CB_ShowAll", "View All Device Warning"},
    {"PanelDep", "Used Department"},
    {"GBWarning", "Warning Info"},
    {"GBAlarm", "Critical Warning"},
    {"GBWarningHint", "Double Click to view the file"},
    {"GBAlarmHint", "Double Click to view the file"},
    {"LabelTestNo", "Test Device"},
    {"LabelPackNum", "Packages Total"},
    {"LabelByteNum", "Bytes Total"},
    {"LabelErrorPack", "Error Packages"},
    {"LabelLostPack", "Lost Packages"},
    {"LabelErrorRate", "Error Rate"},
    {"LabelLostRate", "Lost Rate"},
    {"LabelSpeed", "Network Speed"},
    {"m_StatTitle00", "Device"},
    {"m_StatTitle01", "Error"},
    {"m_StatTitle02", "Power"},
    {"m_StatTitle03", "Signal"},
    {"m_StatTitle04", "Time"},
    {"m_StatTitle10", "Device"},
    {"m_StatTitle11", "Time"},
    {"m_StatTitle12", "Interval"},
    {"m_TreeTitle00", "Device:"},
    {"m_TreeTitle01", "Bed:"},
    {"m_TreeTitle02", "Collector:"},
    {"m_TreeTitle03", "No collector"},
    {"MemoRecvLines", "Revice the collector registry"},
    {"ViewTips", "Operation Tips"},
    {"LoadNotepadError", "Load Notepad Error!"},
    {"NotLogFile", "Can't find the log file!"},
    {"LogFileError", "Can't open the log file!"},
    {"NotDataFile", "Can't find the data file!"},
    {"DataFileError", "Can't open the data file!"},
    {"NoComPort", "Please to select the COM port!"},
};

// The numbers have gaps (no m_LogTextState02 or 13), so the keys cannot be walked by counting. The
// m_LogTextMemo texts 00 to 02 end in a space because a number is appended: "Error No. is: " and 5
// give "Error No. is: 5".
const TTextDefault kConsoleOutTexts[] = {
    {"m_LogFileTitle00", "No. Class Date Time State memo"},
    {"m_LogFileTitle01", "Device Time Command Head Data"},
    {"m_LogTextStyle00", "Network control"},
    {"m_LogTextStyle01", "Network collector"},
    {"m_LogTextStyle02", "Monitoring device"},
    {"m_LogTextState00", "Online"},
    {"m_LogTextState01", "Offline"},
    {"m_LogTextState03", "Package repeated"},
    {"m_LogTextState04", "Child package repeated"},
    {"m_LogTextState05", "Package lost"},
    {"m_LogTextState06", "Package error"},
    {"m_LogTextState07", "Child package lost"},
    {"m_LogTextState08", "Child package error"},
    {"m_LogTextState09", "Address repeated"},
    {"m_LogTextState10", "Exit app"},
    {"m_LogTextState11", "None data"},
    {"m_LogTextState12", "Over time"},
    {"m_LogTextState14", "Bed No. repeated"},
    {"m_LogTextMemo00", "Error No. is: "},
    {"m_LogTextMemo01", "Hope No. is: "},
    {"m_LogTextMemo02", "Current No. is: "},
    {"m_LogTextMemo06", "Address repeated"},
    {"m_SocketState00", "Socket connected, IP is:"},
    {"m_SocketState01", "Socket listening"},
    {"m_SocketState02", "Socket disconnected"},
    {"m_SocketState03", "Socket server running"},
    {"m_SocketState04", "Socket server stop"},
};

// Taking the array by reference keeps its size N for the loop. The pointer returned refers to a
// literal, so it stays valid for the whole run, and it is not null even for an unlisted key.
template <size_t N>
const char* ConsoleTextDefault(const TTextDefault (&table)[N], const char* key) {
    for (const TTextDefault& t : table)
        if (std::strcmp(t.key, key) == 0) return t.text;
    return "";
}

}  // namespace

TConsoleTexts::TConsoleTexts(const QString& iniPath)
    : m_Ini(std::make_unique<TIniFile>(iniPath.toStdString())) {
    for (const TTextDefault& t : kConsoleMainTexts)
        m_Main.insert(t.key, QString::fromStdString(m_Ini->ReadString("MainForm", t.key, t.text)));
    for (const TTextDefault& t : kConsoleOutTexts)
        m_Out.insert(t.key, QString::fromStdString(m_Ini->ReadString("OutString", t.key, t.text)));
}

// Defined here because the header only declares TIniFile, and unique_ptr needs the full type to
// delete it.
TConsoleTexts::~TConsoleTexts() = default;

QString TConsoleTexts::Main(const char* key) const {
    // The constructor stored every listed key, so the fallback is returned only for keys outside
    // the table; its scan still runs on each call, as arguments are evaluated first.
    return m_Main.value(QString::fromLatin1(key),
                        QString::fromUtf8(ConsoleTextDefault(kConsoleMainTexts, key)));
}

QString TConsoleTexts::Out(const char* key) const {
    return m_Out.value(QString::fromLatin1(key),
                       QString::fromUtf8(ConsoleTextDefault(kConsoleOutTexts, key)));
}

// Leaves m_Main untouched, so Main can still return the text read at creation when this returns a
// newer one.
QString TConsoleTexts::ReadMainNow(const char* key) const {
    return QString::fromStdString(
        m_Ini->ReadString("MainForm", key, ConsoleTextDefault(kConsoleMainTexts, key)));
}

// Any section name other than OutString selects the main table; OutString with m_LogTextState00
// gives Online.
QString TConsoleTexts::DefaultOf(const char* section, const char* key) {
    return QString::fromUtf8(std::strcmp(section, "OutString") == 0
                                 ? ConsoleTextDefault(kConsoleOutTexts, key)
                                 : ConsoleTextDefault(kConsoleMainTexts, key));
}
