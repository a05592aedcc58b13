/*
 * Builds, once per process, the table that ties settings of ClientConfig.ini to the TClientConfig
 * members holding them. Four small lambdas append entries for the different kinds of value, and
 * ClientConfigKeys hands out the finished vector by const reference. An entry sets at most one of
 * the three member pointers and Kind tells which, so code that walks the table must look at Kind
 * before it follows a pointer. The order of the calls is the order of the table, so moving a line
 * moves its key.
 */
#include "uClientConfigKeys.h"

namespace {

using K = TClientConfigKey;

// The entries keep the bare char pointers they are given, without a copy. Section, key and default
// must therefore be literals, or other text that lives as long as the table.
std::vector<TClientConfigKey> MakeClientConfigKeys() {
    std::vector<TClientConfigKey> keys;
    // The braces fill TClientConfigKey by position, so a field added in the middle of the struct
    // shifts the values in all three typed lambdas. The typed member pointer makes the compiler
    // refuse a bool or text member here. For port the entry gets Kind kInt, IntMember set to port,
    // IntDefault 9999, an empty TextDefault and Written true.
    auto i = [&](const char* s, const char* k, int TClientConfig::*m, int d, bool w = true) {
        keys.push_back({s, k, K::kInt, m, nullptr, nullptr, d, "", w});
    };
    // A bool has no default field of its own: it shares IntDefault as 1 or 0, so CheckIDActive,
    // given true, is stored with 1. There is no w parameter, hence a bool entry is always marked
    // as written.
    auto b = [&](const char* s, const char* k, bool TClientConfig::*m, bool d) {
        keys.push_back({s, k, K::kBool, nullptr, m, nullptr, d ? 1 : 0, "", true});
    };
    // IntDefault stays 0 and means nothing for a text entry; the default is in TextDefault.
    auto t = [&](const char* s, const char* k, QString TClientConfig::*m, const char* d, bool w = true) {
        keys.push_back({s, k, K::kText, nullptr, nullptr, m, 0, d, w});
    };
    // Marks a place in the table where one plain member is not enough. The key is empty and the
    // fields left out take the struct's own defaults: three null member pointers, IntDefault 0 and
    // Written true. A reader must handle these kinds apart and never follow a member pointer for
    // them.
    auto special = [&](const char* s, K::TKind kind) { keys.push_back({s, "", kind}); };
    t("Connection", "host", &TClientConfig::host, "127.0.0.1");
    i("Connection", "port", &TClientConfig::port, 9999);
    t("System", "SystemLanguage", &TClientConfig::SystemLanguage, "chinese_language");
    i("System", "MonitorCount", &TClientConfig::MonitorCount, 9);
    i("System", "MonitorCount2", &TClientConfig::MonitorCount2, 9);
    i("System", "BottomMonitorHeight", &TClientConfig::BottomMonitorHeight, 2);
    i("System", "BottomMonitorTime", &TClientConfig::BottomMonitorTime, 20);
    i("System", "AlarmVoiceStatus", &TClientConfig::AlarmVoiceStatus, 1);
    i("System", "LogActive", &TClientConfig::LogActive, 0);
    i("System", "TelActive", &TClientConfig::TelActive, 0);
    i("System", "WarnActive", &TClientConfig::WarnActive, 1);
    // The trailing false clears Written, so the entry still supplies a member and a default but is
    // not one for SaveConfig to write.
    i("System", "EvaluateNo", &TClientConfig::EvaluateNo, 2, false);
    i("System", "CSTNo", &TClientConfig::CSTNo, 0);
    i("System", "ThreeReportStander", &TClientConfig::ThreeReportStander, 0);
    i("System", "ThreeReportResult", &TClientConfig::ThreeReportResult, 0);
    i("System", "BaseReportResult", &TClientConfig::BaseReportResult, 0);
    b("System", "ReportResult", &TClientConfig::ReportResult, false);
    b("System", "CheckIDActive", &TClientConfig::CheckIDActive, true);
    i("System", "CenterNo", &TClientConfig::CenterNo, 1, false);
    // This default is not ASCII, so whoever turns TextDefault into a QString must decode it in the
    // encoding this source is compiled with.
    t("System", "CheckName", &TClientConfig::CheckName, "检查单号");
    t("System", "HisName", &TClientConfig::HisName, "His");
    i("System", "HISInfoMatch", &TClientConfig::HISInfoMatch, 0);
    b("System", "HisType", &TClientConfig::HisType, true);
    b("System", "SocialIDUSB", &TClientConfig::SocialIDUSB, false);
    i("System", "FIGOLanguage", &TClientConfig::FIGOLanguage, 1, false);
    b("System", "UploadReportAgain", &TClientConfig::UploadReportAgain, false);
    // The MD5 digest of the language editor's maintenance code; set by hand only.
    t("System", "LanguageCodeMD5", &TClientConfig::LanguageCodeMD5, "f88cc4fe79bd74d910ad37d417444182", false);
    i("CTGChart", "ChartTimeDisplay", &TClientConfig::ChartTimeDisplay, 0);
    i("CTGChart", "CTGStandard", &TClientConfig::CTGStandard, 0);
    i("CTGChart", "PaperSpeed", &TClientConfig::PaperSpeed, 3);
    i("CTGChart", "FontSize", &TClientConfig::FontSize, 9);
    // One above the smallest 32-bit int. The defaults are signed, so a value past 2147483647 has
    // to be given in its negative form.
    i("CTGChart", "FontColor", &TClientConfig::FontColor, -2147483647);
    i("CTGChart", "BackColor", &TClientConfig::BackColor, 16777215);
    i("CTGChart", "RegularColor", &TClientConfig::RegularColor, 15326671);
    i("CTGChart", "ColorFhrLine1", &TClientConfig::ColorFhrLine1, 16646144);
    i("CTGChart", "ColorFhrLine2", &TClientConfig::ColorFhrLine2, 254);
    i("CTGChart", "ColorFhrLine3", &TClientConfig::ColorFhrLine3, 16711935);
    i("CTGChart", "ColorHRLine", &TClientConfig::ColorHRLine, 115);
    i("CTGChart", "ColorPRLine", &TClientConfig::ColorPRLine, 8421440);
    i("CTGChart", "ColorUCLine", &TClientConfig::ColorUCLine, 626432);
    i("CTGChart", "Double_FHR_Y_SUB", &TClientConfig::Double_FHR_Y_SUB, -20);
    i("CTGChart", "Triple_FHR_Y_SUB", &TClientConfig::Triple_FHR_Y_SUB, 20);
    i("CTGChart", "FhrHigherNum", &TClientConfig::FhrHigherNum, 180);
    i("CTGChart", "FhrLowerNum", &TClientConfig::FhrLowerNum, 100);
    i("CTGChart", "CTGChartLowWarnColor", &TClientConfig::CTGChartLowWarnColor, 16777215);
    i("CTGChart", "CTGChartHighWarnColor", &TClientConfig::CTGChartHighWarnColor, 16777215);
    i("CTGChart", "CTGChartSolidColor", &TClientConfig::CTGChartSolidColor, 11837328);
    i("CTGChart", "CTGChartDotColor", &TClientConfig::CTGChartDotColor, 11837328);
    i("CTGChart", "CTGStopFontColor", &TClientConfig::CTGStopFontColor, 12632256);
    i("CTGChart", "TOCOChartBackColor", &TClientConfig::TOCOChartBackColor, 16777215);
    i("CTGChart", "ChooseCTGBackColor", &TClientConfig::ChooseCTGBackColor, -1);
    i("CTGChart", "CTGLineWidthNum", &TClientConfig::CTGLineWidthNum, 1);
    special("CTGChart", K::kFhrScale);
    // The key FontSize also stands in the CTGChart section, with another member and default. A key
    // is unique only together with its section, so a lookup by key alone would mix the two.
    i("MonitorFontSize", "FontSize", &TClientConfig::MonitorFontSize, 33);
    i("ECGDraw", "Monitor", &TClientConfig::Monitor, 1);
    i("ECGDraw", "Speed", &TClientConfig::Speed, 1);
    t("ReportFtp", "ReportFtpUser", &TClientConfig::ReportFtpUser, "korvan_down", false);
    t("ReportFtp", "ReportFtpPassword", &TClientConfig::ReportFtpPassword, "", false);
    t("TTS", "TokenID", &TClientConfig::TokenID, "0");
    i("TTS", "SpeakRate", &TClientConfig::SpeakRate, 0);
    i("TTS", "SpeakVolume", &TClientConfig::SpeakVolume, 99);
    t("Login", "UserName", &TClientConfig::UserName, "0", false);
    b("Login", "ShowBed", &TClientConfig::ShowBed, true);
    b("Login", "ShowAnalgesia", &TClientConfig::ShowAnalgesia, true);
    b("Login", "ShowParameter", &TClientConfig::ShowParameter, true);
    // These three defaults equal kDefaultEnergyRaise, kDefaultEnergyTime and kDefaultEnergyLimit
    // in the header but are separate literals; a change to one set does not reach the other.
    i("EnergyConfig", "EnergyRaise", &TClientConfig::EnergyRaise, 1);
    i("EnergyConfig", "EnergyTime", &TClientConfig::EnergyTime, 1);
    i("EnergyConfig", "EnergyLimit", &TClientConfig::EnergyLimit, 20);
    i("PrintConfig", "LineSize", &TClientConfig::LineSize, 4);
    b("PrintConfig", "DefaultSet", &TClientConfig::DefaultSet, true);
    // A C++ name cannot begin with a digit, so the member is Grid1CM while the key in the file
    // stays 1CMGrid.
    i("PrintConfig", "1CMGrid", &TClientConfig::Grid1CM, 2);
    i("PrintConfig", "2CMGrid", &TClientConfig::Grid2CM, 2);
    i("PrintConfig", "3CMGrid", &TClientConfig::Grid3CM, 2);
    i("PrintConfig", "AnalyseTime", &TClientConfig::AnalyseTime, 0);
    b("PrintConfig", "PrintTocoAcc", &TClientConfig::PrintTocoAcc, true);
    b("PrintConfig", "ReportAccDecMark", &TClientConfig::ReportAccDecMark, true);
    b("PrintConfig", "ReportELVPmark", &TClientConfig::ReportELVPmark, true);
    i("TimeConfig", "TimeClose", &TClientConfig::TimeClose, 1);
    b("TimeConfig", "UseTimeClose", &TClientConfig::UseTimeClose, true);
    // Stands apart from the other EnergyConfig entries, after TimeConfig, because the table
    // follows the file. The defaults for this kind are the kDefaultEnergy constants, as the entry
    // itself carries none.
    special("EnergyConfig", K::kBedEnergy);
    t("ReportLogo", "ReportLogoPath", &TClientConfig::ReportLogoPath, "报告Logo路径");
    i("ReportLogo", "LogoPosVer", &TClientConfig::LogoPosVer, 0);
    i("ReportLogo", "LogoPosHor", &TClientConfig::LogoPosHor, 0);
    i("ReportLogo", "LogoSize", &TClientConfig::LogoSize, -15);
    i("HISInfo", "HisComboBoxChoose", &TClientConfig::HisComboBoxChoose, 0);
    i("BedPnl", "BedPnlInfoChoose", &TClientConfig::BedPnlInfoChoose, 0);
    i("BedPnl", "BedPnlPosType", &TClientConfig::BedPnlPosType, 0);
    i("BedPnl", "BedPnlStartNum", &TClientConfig::BedPnlStartNum, 1);
    b("BedPnl", "SecScreenFixedMF", &TClientConfig::SecScreenFixedMF, false);
    b("BedPnl", "BedPnlFixedFHR", &TClientConfig::BedPnlFixedFHR, false);
    // The eight default numbers are in kDefaultFhrWarnNums, since one IntDefault cannot hold them.
    special("CTGFhrWarn", K::kFhrWarnNums);
    i("CTGFhrWarn", "CTGFhrWarnColor1", &TClientConfig::CTGFhrWarnColor1, 33023);
    i("CTGFhrWarn", "CTGFhrWarnColor2", &TClientConfig::CTGFhrWarnColor2, 255);
    i("ThreeAnalyse", "ThreeAnalyseType", &TClientConfig::ThreeAnalyseType, 0);
    i("ThreeAnalyse", "ThreeAnalysePaperSpeed", &TClientConfig::ThreeAnalysePaperSpeed, 1);
    i("PatientInfoSetting", "SetBirthdayInfo", &TClientConfig::SetBirthdayInfo, 0);
    i("ChangeBed", "ChangeBedRdBtnChoose", &TClientConfig::ChangeBedRdBtnChoose, 0);
    return keys;
}

}  // namespace

const std::vector<TClientConfigKey>& ClientConfigKeys() {
    // Built on the first call; the language makes this initialization safe when several threads
    // arrive together. Nothing changes the vector afterwards, so the returned reference can be
    // read without a lock.
    static const std::vector<TClientConfigKey> keys = MakeClientConfigKeys();
    return keys;
}
