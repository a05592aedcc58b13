/*
 * Loads and saves the CTG print settings in an ini file and fills the trace length and speed
 * tables for the chosen paper. Values go to two places: the dialog's own choices into the caller's
 * TCtgDialogSettings, the others into the shared g_Settings. Reading replaces missing or
 * out-of-range values where a later step depends on them. The tables are separate from the ini
 * file and change only through FillPageTables.
 */
#include "uPrintSettings.h"

#include <QtGlobal>

#include "uIniFile.h"
#include "uPrintJob.h"

const char* const kDefaultPrintHintText = "检查结果仅仅反映孕妇/胎儿当时的情况。";

namespace {

TPrintSettings g_Settings;

// One row covers a page form: a trace length per paper size, and a speed per paper size and
// paper-speed index.
struct TModeRow {
    int traceA4, traceB5;
    double speedA4[kPaperSpeeds], speedB5[kPaperSpeeds];
};

// Rows by print mode; the landscape rows differ by speed in trace length too.
constexpr int kLandTraceA4[kPaperSpeeds] = {27, 27, 27, 26, 27};
// Length and speed belong together: in each row the length divided by the speed is 20 at index 3
// and 30 at index 4. Here 22 / 1.1 = 20 and 21 / 0.7 = 30, which is why the last length differs.
// Change one and the other must follow.
constexpr int kLandTraceB5[kPaperSpeeds] = {22, 22, 22, 22, 21};
// The two zeros are never used as lengths, since FillPageTables takes those of modes 0 and 1 from
// the arrays above.
constexpr TModeRow kLand{0, 0, {1, 2, 3, 1.3, 0.9}, {1, 2, 3, 1.1, 0.7}};
constexpr TModeRow kReport{18, 15, {1, 2, 3, 0.9, 0.6}, {1, 2, 3, 0.75, 0.5}};
constexpr TModeRow kSimple{54, 42, {1, 2, 3, 2.7, 1.8}, {1, 2, 3, 2.1, 1.4}};
constexpr TModeRow kPortrait{36, 30, {1, 2, 3, 1.8, 1.2}, {1, 2, 3, 1.5, 1.0}};
// Indexed by print mode. If kPrintModes grows without a new entry here, the extra pointer is null
// and FillPageTables would dereference it.
constexpr const TModeRow* kRows[kPrintModes] = {&kLand,   &kLand,     &kReport, &kReport, &kSimple,
                                                &kSimple, &kPortrait, &kSimple, &kSimple, &kSimple};

}  // namespace

TPrintSettings& PrintSettings() { return g_Settings; }

// Both tables are rewritten in full for one paper size, so a change between A4 and B5 needs
// another call before they are read. For example, mode 2 at speed index 3 gets length 18 and speed
// 0.9 on A4, but 15 and 0.75 on B5.
void FillPageTables(bool a4) {
    for (int m = 0; m < kPrintModes; ++m)
        for (int s = 0; s < kPaperSpeeds; ++s) {
            const TModeRow& r = *kRows[m];
            if (m <= 1)
                g_Settings.traceLengthTable[m][s] = a4 ? kLandTraceA4[s] : kLandTraceB5[s];
            else
                g_Settings.traceLengthTable[m][s] = a4 ? r.traceA4 : r.traceB5;
            g_Settings.speedTable[m][s] = a4 ? r.speedA4[s] : r.speedB5[s];
        }
}

// exeDir must be set before this is called; while it is empty the path would point to the root
// folder.
std::string CtgConfigPath() { return PrintJob().exeDir + "/730Config.ini"; }

void ReadCtgPrintSettings(const std::string& path, TCtgDialogSettings& d) {
    TPrintSettings& s = g_Settings;
    TIniFile ini(path);
    d.timeStyle = ini.ReadInteger("Display", "AllDateTime", 0);
    d.evalSheet = ini.ReadInteger("Display", "RptType", 0);
    s.FHRCureveColor3 = ini.ReadInteger("CTGcolor", "FHRCureveColor3", 0x008000);
    d.leftMarginMm = ini.ReadInteger("PrintPage", "CTGLeftSize", 13);
    d.topMarginMm = ini.ReadInteger("PrintPage", "CTGTopSize", 9);
    s.CurvePenWidth = ini.ReadInteger("PrintPage", "CurvePenWidth", 5);
    d.printMode = ini.ReadInteger("PrintPage", "CTGOrg", 2);
    // The mode and the speed index the page tables, so a value outside them falls back to 2
    // instead of reaching past the end.
    if (d.printMode < 0 || d.printMode >= kPrintModes) d.printMode = 2;
    d.paperSpeed = ini.ReadInteger("PrintPage", "CTGSpeed", 2);
    if (d.paperSpeed < 0 || d.paperSpeed >= kPaperSpeeds) d.paperSpeed = 2;
    d.printOnlySelection = ini.ReadInteger("PrintPage", "CTGPrintOnlySel", 0) != 0;
    s.DrawFHRStyle = ini.ReadInteger("PrintPage", "DrawFHRStyle", 1) != 0;
    d.gridStyle = ini.ReadInteger("PrintPage", "DrawSpecTime", 0);
    s.ECGSpeed = ini.ReadInteger("PrintPage", "ECGSpeed", 0);
    // Values above 2 become -1, and negative ones pass unchanged, so readers must expect a
    // negative speed. WriteCtgPrintSettings saves it as it stands.
    if (s.ECGSpeed > 2) s.ECGSpeed = -1;
    s.DrawCompress = ini.ReadBool("PrintPage", "DrawCompress", true);
    s.PrintType = ini.ReadBool("PrintPage", "PrintType", false);
    s.PrintMPR = ini.ReadBool("PrintPage", "PrintMPR", false);
    s.PrintSPO2 = ini.ReadBool("PrintPage", "PrintSPO2", false);
    s.PrintMHR = ini.ReadBool("PrintPage", "PrintMHR", false);
    s.PrintSpace = ini.ReadBool("PrintPage", "PrintSpace", false);
    s.PrintHint = ini.ReadBool("PrintPage", "PrintHint", false);
    s.SeparateCTG = ini.ReadBool("PrintPage", "SeparateCTG", true);
    s.PrintHintText = ini.ReadString("PrintPage", "PrintHintText", kDefaultPrintHintText);
    // An entry that is present but empty counts as missing here: the default is used and written
    // back, so the file then shows a text that can be edited.
    if (s.PrintHintText.empty()) {
        s.PrintHintText = kDefaultPrintHintText;
        try {
            ini.WriteString("PrintPage", "PrintHintText", s.PrintHintText);
        } catch (const EIniFileException& e) {
            // The default holds for this job; the next one tries again. The module
            // has no log of its own: the host's Qt message handler gets the line.
            qWarning("print settings: the default hint text was not written back: %s", e.what());
        }
    }
    s.ViewSpeed = ini.ReadInteger("PrintPage", "ViewSpeed", 3);
    s.PrintAFM = ini.ReadBool("PrintPage", "PrintAFM", false);
    s.AFMColor = ini.ReadInteger("CTGcolor", "AFMColor", 0xFF0000);
    s.AllowAFM = ini.ReadBool("Display", "AllowAFM", false);
    if (s.ViewSpeed < 1 || s.ViewSpeed > 4) s.ViewSpeed = 3;
    // This has to follow both reads. With PrintAFM on and AllowAFM off the result is false, and a
    // later save stores that false unless the setting changes in between.
    if (!s.AllowAFM) s.PrintAFM = false;
}

// Saves the choices of the dialog together with the shared settings. The two colours, the hint
// text and AllowAFM are read by ReadCtgPrintSettings but not written here, so a change to them in
// memory lasts only as long as the program or until the next read.
bool WriteCtgPrintSettings(const std::string& path, const TCtgDialogSettings& d) {
    const TPrintSettings& s = g_Settings;
    try {
        TIniFile ini(path);
        ini.BeginUpdate();
        ini.WriteInteger("PrintPage", "CTGLeftSize", d.leftMarginMm);
        ini.WriteInteger("PrintPage", "CTGTopSize", d.topMarginMm);
        ini.WriteInteger("PrintPage", "CurvePenWidth", s.CurvePenWidth);
        ini.WriteInteger("PrintPage", "CTGOrg", d.printMode);
        ini.WriteInteger("PrintPage", "CTGSpeed", d.paperSpeed);
        ini.WriteInteger("PrintPage", "CTGPrintOnlySel", d.printOnlySelection ? 1 : 0);
        ini.WriteInteger("PrintPage", "DrawFHRStyle", s.DrawFHRStyle ? 1 : 0);
        ini.WriteInteger("PrintPage", "DrawCompress", s.DrawCompress ? 1 : 0);
        ini.WriteBool("PrintPage", "PrintType", s.PrintType);
        ini.WriteInteger("PrintPage", "DrawSpecTime", d.gridStyle);
        ini.WriteInteger("PrintPage", "ECGSpeed", s.ECGSpeed);
        ini.WriteInteger("Display", "AllDateTime", d.timeStyle);
        ini.WriteInteger("Display", "RptType", d.evalSheet);
        // Without maternal data these three flags are not written, so the choices already in the
        // file are kept for a recording that has it.
        if (s.maternalGiven) {
            ini.WriteBool("PrintPage", "PrintMPR", s.PrintMPR);
            ini.WriteBool("PrintPage", "PrintSPO2", s.PrintSPO2);
            ini.WriteBool("PrintPage", "PrintMHR", s.PrintMHR);
        }
        ini.WriteBool("PrintPage", "PrintSpace", s.PrintSpace);
        ini.WriteBool("PrintPage", "PrintHint", s.PrintHint);
        ini.WriteBool("PrintPage", "SeparateCTG", s.SeparateCTG);
        ini.WriteBool("PrintPage", "PrintAFM", s.PrintAFM);
        ini.WriteInteger("PrintPage", "ViewSpeed", s.ViewSpeed);
        // Ending the update inside the try means that an ini exception raised here also makes the
        // function return false.
        ini.EndUpdate();
        return true;
    } catch (const EIniFileException&) {
        return false;
    }
}
