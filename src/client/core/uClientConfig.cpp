/*
 * Moves the client's settings between the members of TClientConfig and an INI file. The table from
 * ClientConfigKeys drives both directions: a plain row ties a section and key to a member, and a
 * few special kinds stand for derived values or arrays. Loading reads the rows and then replaces
 * values that cannot be used; saving writes them back in one update. The group map has a section,
 * a load and a save of its own. Loads and saves catch std::exception and log it, so the caller is
 * not told of a failure.
 */
#include "uClientConfig.h"

#include <QFileInfo>
#include <QLocale>
#include <exception>
#include <string>

#include "uClientConfigKeys.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uIniFile.h"
#include "uLog.h"

namespace {

constexpr const char* kClientConfigFile = "ClientConfig.ini";

std::string ConfigUtf8(const QString& text) {
    return text.toStdString();
}

// The separator between the parts of the system's short date ("-" when it
// has none).
QString SystemShortDateSeparator() {
    // Quotes are passed over because they enclose literal text in a Qt date format; "dd.MM.yyyy"
    // gives ".".
    for (const QChar c : QLocale::system().dateFormat(QLocale::ShortFormat))
        if (!c.isLetter() && !c.isSpace() && c != QLatin1Char('\'')) return QString(c);
    return QStringLiteral("-");
}

QString ConfigText(const std::string& text) {
    return QString::fromStdString(text);
}

std::string BedEnergySection(int bed) {
    return "EnergyConfig" + std::to_string(bed);
}

// The writes reach the file once, at the end; EndUpdate also after a failed write.
template <class TWrites>
void ConfigInOneUpdate(TIniFile& ini, TWrites writes) {
    ini.BeginUpdate();
    try {
        writes();
    } catch (...) {
        // Closes the update before the exception goes on to the calling save, which logs it.
        ini.EndUpdate();
        throw;
    }
    ini.EndUpdate();
}

bool ConfigIsMonitorLayoutCount(int n) {
    return n == 1 || n == 2 || n == 4 || n == 6 || n == 9 || n == 16;
}

}  // namespace

TClientConfig* TClientConfig::GetInstance() {
    // Only the pointer is static: the object is not destroyed at exit, so other statics can still
    // use it then.
    static TClientConfig* instance =
        new TClientConfig(ClientFilePath(QString::fromLatin1(kClientConfigFile)));
    return instance;
}

TClientConfig::TClientConfig(const QString& fileName)
    : SystemDateSeparator(SystemShortDateSeparator()),
      m_FileName(fileName),
      m_Ini(std::make_unique<TIniFile>(ConfigUtf8(fileName))) {
    LoadConfig();
    // The groups are read apart from the settings: a later LoadConfig leaves m_GroupMap as it is.
    LoadGroupInfo(m_GroupMap);
}

// Defined here, where TIniFile and TClientDataSet are complete types; the header only declares
// them, and a unique_ptr cannot delete an incomplete type.
TClientConfig::~TClientConfig() = default;

void TClientConfig::LoadConfig() {
    const bool exists = m_Ini->FileExists();
    if (!exists && !m_MissingFileNoted)
        KV_LOG_WARN("TClientConfig::LoadConfig", "%s not found: every setting takes its default",
                    ConfigUtf8(m_FileName).c_str());
    // Limits the warning to one for as long as the file is missing; once it has been found, the
    // next loss is reported again.
    m_MissingFileNoted = !exists;
    try {
        // A missing file reads every default: a client without its file still
        // reaches a server on this computer.
        ReadConfig(*m_Ini);
        CheckReadValues();
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TClientConfig::LoadConfig", "%s: %s", ConfigUtf8(m_FileName).c_str(), e.what());
    }
}

void TClientConfig::ReadConfig(const TIniFile& ini) {
    for (const TClientConfigKey& key : ClientConfigKeys()) {
        switch (key.Kind) {
            case TClientConfigKey::kInt:
                this->*key.IntMember = ini.ReadInteger(key.Section, key.Key, key.IntDefault);
                break;
            case TClientConfigKey::kBool:
                // A bool row keeps its default in IntDefault too, where any number but 0 means
                // true.
                this->*key.BoolMember = ini.ReadBool(key.Section, key.Key, key.IntDefault != 0);
                break;
            case TClientConfigKey::kText:
                this->*key.TextMember = ConfigText(ini.ReadString(key.Section, key.Key, key.TextDefault));
                break;
            case TClientConfigKey::kFhrScale:
                // Derived from CTGStandard, so this row has to come after the one that reads it,
                // or the scale would follow the earlier value. Standard 0 gives 240 down to 30,
                // any other 210 down to 50.
                FhrScaleTop = CTGStandard == 0 ? 240 : 210;
                FhrScaleBottom = CTGStandard == 0 ? 30 : 50;
                break;
            case TClientConfigKey::kBedEnergy:
                // Index 0 is left out: beds 1 to 201 read the sections EnergyConfig1 to
                // EnergyConfig201.
                for (int bed = 1; bed < kBedTableSize; ++bed) {
                    const std::string section = BedEnergySection(bed);
                    BedEnergyRaise[bed] = ini.ReadInteger(section, "EnergyRaise", kDefaultEnergyRaise);
                    BedEnergyTime[bed] = ini.ReadInteger(section, "EnergyTime", kDefaultEnergyTime);
                    BedEnergyLimit[bed] = ini.ReadInteger(section, "EnergyLimit", kDefaultEnergyLimit);
                }
                break;
            case TClientConfigKey::kFhrWarnNums:
                for (int n = 0; n < 8; ++n)
                    CTGFhrWarnNum[n] = ini.ReadInteger(key.Section, "CTGFhrWarnNum" + std::to_string(n + 1),
                                                       kDefaultFhrWarnNums[n]);
                break;
        }
    }
}

void TClientConfig::CheckReadValues() {
    // Values the program cannot work with take their defaults: a port is 16
    // bits, the window layouts know these counts only, and the preview height
    // divides the monitoring area.
    const std::string file = ConfigUtf8(m_FileName);
    // Corrections are made in memory only: the file keeps its value until a save writes the member
    // back.
    if (port < 1 || port > 65535) {
        KV_LOG_WARN("TClientConfig::LoadConfig", "%s: [Connection] port %d is no TCP port; %d is used",
                    file.c_str(), port, kDefaultPort);
        port = kDefaultPort;
    }
    if (MonitorCount < 1) {
        KV_LOG_WARN("TClientConfig::LoadConfig", "%s: [System] MonitorCount %d; 9 is used", file.c_str(),
                    MonitorCount);
        MonitorCount = 9;
    }
    // Stricter than MonitorCount, which keeps any count from 1 up: 5 passes there but becomes 9
    // here.
    if (!ConfigIsMonitorLayoutCount(MonitorCount2)) {
        KV_LOG_WARN("TClientConfig::LoadConfig", "%s: [System] MonitorCount2 %d has no layout; 9 is used",
                    file.c_str(), MonitorCount2);
        MonitorCount2 = 9;
    }
    if (BottomMonitorHeight <= 0) {
        KV_LOG_WARN("TClientConfig::LoadConfig", "%s: [System] BottomMonitorHeight %d; 2 is used",
                    file.c_str(), BottomMonitorHeight);
        BottomMonitorHeight = 2;
    }
}

void TClientConfig::SaveConfig() {
    try {
        ConfigInOneUpdate(*m_Ini, [this] { WriteConfig(*m_Ini); });
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TClientConfig::SaveConfig", "%s: %s", ConfigUtf8(m_FileName).c_str(), e.what());
    }
}

void TClientConfig::WriteConfig(TIniFile& ini) {
    for (const TClientConfigKey& key : ClientConfigKeys()) {
        switch (key.Kind) {
            case TClientConfigKey::kInt:
                // A row of this kind not marked Written is only read; its value in the file is
                // left alone.
                if (key.Written) ini.WriteInteger(key.Section, key.Key, this->*key.IntMember);
                break;
            case TClientConfigKey::kBool:
                ini.WriteBool(key.Section, key.Key, this->*key.BoolMember);
                break;
            case TClientConfigKey::kText:
                if (key.Written) ini.WriteString(key.Section, key.Key, ConfigUtf8(this->*key.TextMember));
                break;
            case TClientConfigKey::kFhrScale:
                // Nothing to store: ReadConfig works the scale out of CTGStandard again.
                break;
            case TClientConfigKey::kBedEnergy:
                // 201 beds with 3 keys make 603 writes, which SaveConfig's single update brings to
                // the file together.
                for (int bed = 1; bed < kBedTableSize; ++bed) {
                    const std::string section = BedEnergySection(bed);
                    ini.WriteInteger(section, "EnergyRaise", BedEnergyRaise[bed]);
                    ini.WriteInteger(section, "EnergyTime", BedEnergyTime[bed]);
                    ini.WriteInteger(section, "EnergyLimit", BedEnergyLimit[bed]);
                }
                break;
            case TClientConfigKey::kFhrWarnNums:
                for (int n = 0; n < 8; ++n)
                    ini.WriteInteger(key.Section, "CTGFhrWarnNum" + std::to_string(n + 1), CTGFhrWarnNum[n]);
                break;
        }
    }
}

void TClientConfig::SaveUserName(const QString& name) {
    try {
        // Writes just this key, so other settings changed but not yet saved stay out of the file.
        // The UserName member is not set here.
        m_Ini->WriteString("Login", "UserName", ConfigUtf8(name));
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TClientConfig::SaveUserName", "%s: %s", ConfigUtf8(m_FileName).c_str(), e.what());
    }
}

void TClientConfig::SetEvaluateNo(int n) {
    // Set before the write, so the new number holds for this run even when the file cannot be
    // written.
    EvaluateNo = n;
    try {
        m_Ini->WriteInteger("System", "EvaluateNo", n);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TClientConfig::SetEvaluateNo", "%s: %s", ConfigUtf8(m_FileName).c_str(), e.what());
    }
}

void TClientConfig::LoadGroupInfo(TGroupMap& map) const {
    try {
        // Adds to the map without clearing it: a name the file lacks stays, and one it has is
        // overwritten. After a failure the map keeps what was read until then.
        for (const std::string& name : m_Ini->ReadSection("GroupInfo"))
            map[ConfigText(name)] = ConfigText(m_Ini->ReadString("GroupInfo", name, "1"));
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TClientConfig::LoadGroupInfo", "%s: %s", ConfigUtf8(m_FileName).c_str(), e.what());
    }
}

void TClientConfig::SaveGroupInfo(const TGroupMap& map) {
    try {
        ConfigInOneUpdate(*m_Ini, [&] {
            // Without this, a group taken out of the map would stay in the file.
            m_Ini->EraseSection("GroupInfo");
            for (const auto& [name, value] : map)
                m_Ini->WriteString("GroupInfo", ConfigUtf8(name), ConfigUtf8(value));
        });
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TClientConfig::SaveGroupInfo", "%s: %s", ConfigUtf8(m_FileName).c_str(), e.what());
    }
}
