#pragma once

// The CTG print settings kept in 730Config.ini from one job to the next,
// and the page geometry tables by print mode and paper speed. The module
// settings live as long as the library; the page forms read them.

#include <string>

inline constexpr int kPrintModes = 10;
inline constexpr int kPaperSpeeds = 5;

struct TPrintSettings {
    int CurvePenWidth = 5;
    bool DrawFHRStyle = true;
    bool DrawCompress = true;
    bool PrintType = false;
    int ECGSpeed = 0;
    int ViewSpeed = 3;
    bool PrintMPR = false, PrintSPO2 = false, PrintMHR = false;
    bool PrintSpace = false;
    bool PrintHint = false;
    std::string PrintHintText;  // UTF-8, as the file holds it
    bool SeparateCTG = true;
    bool PrintAFM = false;
    bool AllowAFM = false;
    int FHRCureveColor3 = 0x008000;
    int AFMColor = 0xFF0000;
    int overviewColourDark = 0x919191;
    int overviewColourLight = 0xCFCFCF;
    bool paperIsA4 = true;
    int traceLengthTable[kPrintModes][kPaperSpeeds]{};
    double speedTable[kPrintModes][kPaperSpeeds]{};
    bool ecgStripShown = false;
    bool fixedECGFile = false;
    bool maternalGiven = false;
    // The print mode and paper speed of the job being printed.
    int PrintModeTag = 0, PrintSpeedTag = 0;
    // The range as the dialog held it before ordering it.
    int printRangeStart = 0, printRangeEnd = 0;
};
TPrintSettings& PrintSettings();

// Fills traceLengthTable and speedTable from the A4 or the smaller-paper pair.
void FillPageTables(bool a4);

// The dialog's own values that the same file holds.
struct TCtgDialogSettings {
    int leftMarginMm = 13;
    int topMarginMm = 9;
    int printMode = 2;
    int paperSpeed = 2;
    bool printOnlySelection = false;
    int gridStyle = 0;
    int evalSheet = 0;
    int timeStyle = 0;
};

extern const char* const kDefaultPrintHintText;

// exeDir/730Config.ini
std::string CtgConfigPath();
// Reads the keys in the file's order with their defaults and ranges; an
// empty PrintHintText is replaced by the default in the file at once.
void ReadCtgPrintSettings(const std::string& path, TCtgDialogSettings& dialog);
// Writes back what the dialog changes; the maternal keys only when the job
// had a maternal array. False when the file cannot be written.
bool WriteCtgPrintSettings(const std::string& path, const TCtgDialogSettings& dialog);
