#pragma once

#include <QString>
#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>

class TClientDataSet;
class TIniFile;
struct MemNode;

// The client's settings: every key of ClientConfig.ini beside the program,
// the configuration tables the server sends after login, and what is derived
// from them. One object for the process; forms read and change the members
// directly and write them back with SaveConfig. Main thread only.
class TClientConfig {
public:
    static constexpr int kBedTableSize = 202;  // index = bed number 1..201
    static constexpr int kDefaultPort = 9999;

    // The process object on <program folder>/ClientConfig.ini, made on first use.
    static TClientConfig* GetInstance();

    // An object of its own on fileName (tests, tools).
    explicit TClientConfig(const QString& fileName);
    ~TClientConfig();
    TClientConfig(const TClientConfig&) = delete;
    TClientConfig& operator=(const TClientConfig&) = delete;

    const QString& FileName() const { return m_FileName; }

    // Reads every key again; a missing file gives every default.
    void LoadConfig();
    // Writes every key the forms may change, in one replacement of the file.
    void SaveConfig();

    // A [2,1,2,<table id>] reply; a stream that cannot be read changes nothing.
    void ReceiveServerData(const MemNode* message);
    // The same from the reply's bytes.
    void ReceiveTable(const unsigned char* data, int length);

    // Whether the role may see the bed (its devices in sys_role_device).
    bool IsBedAllowed(std::uint8_t bed, const QString& roleId);
    int GetBedFhrCount(int bed) const;
    QString GetHospitalBedNo(int bed) const;
    QString GetBedName(int bed) const;
    // The bed's group name; " " when the group is hidden, empty without one.
    QString GetBedGroupName(int bed) const;
    // The device_group_name of the group the bed's group_sysid names, hidden
    // or not; empty without one.
    QString GetBedDeviceGroupName(int bed) const;

    void SaveUserName(const QString& name);
    int GetEvaluateNo() const { return EvaluateNo; }
    void SetEvaluateNo(int n);

    using TGroupMap = std::map<QString, QString>;
    void LoadGroupInfo(TGroupMap& map) const;
    void SaveGroupInfo(const TGroupMap& map);

    // Tables as received (null until their first reply).
    TClientDataSet* BedsTable() const { return m_Beds.get(); }
    TClientDataSet* RoleDevicesTable() const { return m_RoleDevices.get(); }
    TClientDataSet* SysConfigTable() const { return m_SysConfig.get(); }
    TClientDataSet* WarnTable() const { return m_Warn.get(); }
    TClientDataSet* ActionsTable() const { return m_Actions.get(); }
    TClientDataSet* DeviceGroupsTable() const { return m_DeviceGroups.get(); }
    TClientDataSet* LayoutResTable() const { return m_LayoutRes.get(); }
    // The allowed-bed list as text: "b1,b2,b15," (empty until built).
    const QString& AllowedBeds() const { return m_AllowedBedText; }
    TGroupMap& GroupMap() { return m_GroupMap; }

    // [Connection]
    QString host;
    int port = 0;
    // [System]
    QString SystemLanguage;
    int MonitorCount = 0;
    int MonitorCount2 = 0;
    int BottomMonitorHeight = 0;
    int BottomMonitorTime = 0;
    int AlarmVoiceStatus = 0;
    int LogActive = 0;
    int TelActive = 0;
    int WarnActive = 0;
    int EvaluateNo = 0;
    int CSTNo = 0;
    int ThreeReportStander = 0;
    int ThreeReportResult = 0;
    int BaseReportResult = 0;
    bool ReportResult = false;
    bool CheckIDActive = false;
    int CenterNo = 0;
    QString CheckName;
    QString HisName;
    int HISInfoMatch = 0;
    bool HisType = false;
    bool SocialIDUSB = false;
    int FIGOLanguage = 0;
    bool UploadReportAgain = false;
    QString LanguageCodeMD5;  // hex digest of the language editor's maintenance code
    // [ReportFtp]: the FTP account the report PDFs are uploaded with (read
    // only; the password has no built-in value).
    QString ReportFtpUser;
    QString ReportFtpPassword;
    // [CTGChart]
    int ChartTimeDisplay = 0;
    int CTGStandard = 0;
    int PaperSpeed = 0;
    int FontSize = 0;
    int FontColor = 0;
    int BackColor = 0;
    int RegularColor = 0;
    int ColorFhrLine1 = 0;
    int ColorFhrLine2 = 0;
    int ColorFhrLine3 = 0;
    int ColorHRLine = 0;
    int ColorPRLine = 0;
    int ColorUCLine = 0;
    int Double_FHR_Y_SUB = 0;
    int Triple_FHR_Y_SUB = 0;
    int FhrHigherNum = 0;
    int FhrLowerNum = 0;
    int CTGChartLowWarnColor = 0;
    int CTGChartHighWarnColor = 0;
    int CTGChartSolidColor = 0;
    int CTGChartDotColor = 0;
    int CTGStopFontColor = 0;
    int TOCOChartBackColor = 0;
    int ChooseCTGBackColor = 0;
    int CTGLineWidthNum = 0;
    // FHR scale of the chart, from CTGStandard.
    int FhrScaleTop = 0;
    int FhrScaleBottom = 0;
    // [MonitorFontSize] FontSize
    int MonitorFontSize = 0;
    // [ECGDraw]
    int Monitor = 0;
    int Speed = 0;
    // [TTS]
    QString TokenID;
    int SpeakRate = 0;
    int SpeakVolume = 0;
    // [Login]
    QString UserName;
    bool ShowBed = false;
    bool ShowAnalgesia = false;
    bool ShowParameter = false;
    // [EnergyConfig] and [EnergyConfig<bed>]
    int EnergyRaise = 0;
    int EnergyTime = 0;
    int EnergyLimit = 0;
    std::array<int, kBedTableSize> BedEnergyRaise{};
    std::array<int, kBedTableSize> BedEnergyTime{};
    std::array<int, kBedTableSize> BedEnergyLimit{};
    // [PrintConfig]
    int LineSize = 0;
    bool DefaultSet = false;
    int Grid1CM = 0;  // key 1CMGrid
    int Grid2CM = 0;  // key 2CMGrid
    int Grid3CM = 0;  // key 3CMGrid
    int AnalyseTime = 0;
    bool PrintTocoAcc = false;
    bool ReportAccDecMark = false;
    bool ReportELVPmark = false;
    // [TimeConfig]
    int TimeClose = 0;
    bool UseTimeClose = false;
    // [ReportLogo]
    QString ReportLogoPath;
    int LogoPosVer = 0;
    int LogoPosHor = 0;
    int LogoSize = 0;
    // [HISInfo]
    int HisComboBoxChoose = 0;
    // [BedPnl]
    int BedPnlInfoChoose = 0;
    int BedPnlPosType = 0;
    int BedPnlStartNum = 0;
    bool SecScreenFixedMF = false;
    bool BedPnlFixedFHR = false;
    // [CTGFhrWarn]
    std::array<int, 8> CTGFhrWarnNum{};  // keys CTGFhrWarnNum1..8
    int CTGFhrWarnColor1 = 0;
    int CTGFhrWarnColor2 = 0;
    // [ThreeAnalyse]
    int ThreeAnalyseType = 0;
    int ThreeAnalysePaperSpeed = 0;
    // [PatientInfoSetting]
    int SetBirthdayInfo = 0;
    // [ChangeBed]
    int ChangeBedRdBtnChoose = 0;
    // Set when the chart settings or what the charts show changed (a new
    // event); the main window applies them to every window and clears it.
    bool ChartSettingsChanged = false;

    // The system's own date separator, taken at start before the forms set
    // theirs (the print module's records carry dates in it).
    QString SystemDateSeparator;

    // From the configuration tables.
    int fhr_high = 160;
    int fhr_low = 120;
    QString HospitalName;
    QString HospitalAddress;
    QString HospitalTelephone;
    int ReportModel = 0;

private:
    void ReadConfig(const TIniFile& ini);
    void WriteConfig(TIniFile& ini);
    void CheckReadValues();
    void ReadReportModel();
    void ReadWarnLimits();
    void ReadHospital(const TClientDataSet& hospital);
    void BuildAllowedBeds(const QString& roleId);
    bool LocateBed(int bed) const;
    // The device-group row of the bed's group_sysid made current.
    bool LocateBedGroup(int bed) const;

    QString m_FileName;
    std::unique_ptr<TIniFile> m_Ini;
    bool m_MissingFileNoted = false;
    std::unique_ptr<TClientDataSet> m_Beds;
    std::unique_ptr<TClientDataSet> m_RoleDevices;
    std::unique_ptr<TClientDataSet> m_SysConfig;
    std::unique_ptr<TClientDataSet> m_Warn;
    std::unique_ptr<TClientDataSet> m_Actions;
    std::unique_ptr<TClientDataSet> m_DeviceGroups;
    std::unique_ptr<TClientDataSet> m_LayoutRes;
    QString m_AllowedBedText;
    std::bitset<kBedTableSize> m_AllowedBeds;
    QString m_AllowedRole;
    bool m_AllowedBuilt = false;
    TGroupMap m_GroupMap;
};
