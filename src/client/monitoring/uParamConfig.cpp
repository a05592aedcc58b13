/*
 * Keeps the monitor count in an INI file and holds the alarm dictionary, which arrives as a packed
 * table. Construction sets the defaults first and then lets the file override them; Save writes
 * the count back. The dictionary is not written to the file: ReceiveTable fills it, and users
 * share the dataset by pointer.
 */
#include "uParamConfig.h"

#include <exception>

#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uDataSetStream.h"
#include "uIniFile.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMemoryStream.h"

namespace {
constexpr const char* kParamDisplaySection = "Display";
constexpr const char* kParamMonitorCountKey = "MonitorCount";
constexpr int kParamMonitorCountDefault = 4;
}  // namespace

TParamConfig::TParamConfig(const QString& fileName)
    : m_FileName(fileName.isEmpty() ? ClientFilePath(QStringLiteral("ParamConfig.ini")) : fileName) {
    SetDefaults();
    Load();
}

TParamConfig::~TParamConfig() = default;

void TParamConfig::SetDefaults() {
    MonitorCount = kParamMonitorCountDefault;
    // This destroys the dictionary, so pointers taken from DicWarn() are dead afterwards; the
    // constructor runs it before there are any.
    m_DicWarn.reset();
}

void TParamConfig::Load() {
    TIniFile ini(m_FileName.toStdString());
    // No defaults are set here, so a Reload with the file gone keeps the present count.
    if (ini.FileExists()) ReadValues();
}

void TParamConfig::ReadValues() {
    TIniFile ini(m_FileName.toStdString());
    MonitorCount = ini.ReadInteger(kParamDisplaySection, kParamMonitorCountKey, kParamMonitorCountDefault);
}

bool TParamConfig::Save() {
    try {
        WriteValues();
        return true;
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TParamConfig::Save", "%s: %s", m_FileName.toUtf8().constData(), e.what());
        return false;
    }
}

void TParamConfig::WriteValues() {
    TIniFile ini(m_FileName.toStdString());
    ini.WriteInteger(kParamDisplaySection, kParamMonitorCountKey, MonitorCount);
}

bool TParamConfig::ReceiveTable(const MemNode* message) {
    return message && ReceiveTable(message->buffer, message->use_size);
}

bool TParamConfig::ReceiveTable(const unsigned char* data, int length) {
    // Bytes 2 and 3 choose the table; the packed rows start at byte 4, so a length of 4 gives an
    // empty stream.
    if (!data || length < 4 || data[2] != 2 || data[3] != kDicWarnTable) return false;
    TMemoryStream stream;
    stream.Write(data + 4, length - 4);
    stream.SetPosition(0);
    try {
        // Documents hold the dataset: its rows are replaced, the object stays.
        if (!m_DicWarn) m_DicWarn = std::make_unique<TClientDataSet>();
        LoadFromPackedStream(*m_DicWarn, stream);
        KV_LOG_INFO("TParamConfig::ReceiveTable", "param_dic_warn: %d rows", m_DicWarn->RecordCount());
        return true;
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TParamConfig::ReceiveTable", "table 106 refused: %s", e.what());
        return false;
    }
}

TParamConfig* GetParamConfig() {
    static TParamConfig instance;
    return &instance;
}
