// The prescription and energy pages of a labour-analgesia bed: the unit's
// prescription or automatic mode relayed to the unit, the prescription
// folder exported and imported, and the bed's energy values sent to the
// server and kept in the client configuration.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSpinBox>
#include <filesystem>
#include <system_error>

#include "uAnalgesiaUnitFrame.h"
#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uDocumentInfo.h"
#include "uFolderChooser.h"
#include "uIniFile.h"
#include "uLog.h"
#include "uMonitorMessages.h"

namespace {

constexpr char kTag[] = "TFrmDocumentInfo";
// Names the folder created by an export and the one demanded by an import. It is part of the
// exchange format and must not be translated.
const QString kFolderName = QStringLiteral("Diagnosis");
// Button7Click lowers a larger energy limit to this value before sending it.
constexpr int kEnergyLimitMost = 30;

// Bed numbers index the configuration's tables directly, so the table size itself is already out
// of range, and 0 is not a bed.
bool ValidBed(int bed) {
    return bed >= 1 && bed < TClientConfig::kBedTableSize;
}

std::filesystem::path FsPath(const QString& path) {
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdString());
}

// The recursive copy of a folder that replaces what the target holds under
// the same names; true when it ran without an error.
bool CopyFolder(const QString& from, const QString& to) {
    // The overloads taking an error code report failures here instead of throwing.
    std::error_code error;
    // Copying a folder onto itself would be an error for the library, but here it counts as done.
    // The existence test comes first because equivalent() fails on a missing path.
    if (std::filesystem::exists(FsPath(to), error) && std::filesystem::equivalent(FsPath(from), FsPath(to), error))
        return true;  // the folder itself
    // Files in the target under other names stay. The copy creates the target folder itself but
    // not its missing parents, so callers must provide those.
    std::filesystem::copy(FsPath(from), FsPath(to),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                          error);
    if (error)
        KV_LOG_WARN(kTag, "copy of %s to %s failed: %s", qPrintable(from), qPrintable(to), error.message().c_str());
    return !error;
}

// A prescription number names one folder below the chosen one.
bool IsOneFolderName(const QString& name) {
    // Without this test, a number such as "../x" would lead the export out of the chosen folder.
    return name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\'));
}

}  // namespace

// Fills the page from the document and the configuration. Without a valid bed number the energy
// boxes keep their values, while the programme and mode are still shown.
void TFrmDocumentInfo::ShowAnalgesiaSettings() {
    if (!m_BedDocument) return;
    const int program = m_BedDocument->AnalgesiaProgram();
    // Programmes count from 1 and list entries from 0, so programme 3 selects entry 2. A number
    // outside the list leaves the selection alone.
    if (program >= 1 && program <= ComboBox4->count()) ComboBox4->setCurrentIndex(program - 1);
    const bool automatic = m_BedDocument->AnalgesiaMode() == 1;
    CheckAuto->setChecked(automatic);
    CheckDiagnosisOne->setChecked(!automatic);
    const int bed = m_BedDocument->BedNo();
    if (!m_ClientConfig || !ValidBed(bed)) return;
    EnergyTime->setValue(m_ClientConfig->BedEnergyTime[static_cast<size_t>(bed)]);
    EnergyRaise->setValue(m_ClientConfig->BedEnergyRaise[static_cast<size_t>(bed)]);
    EnergyLimit->setValue(m_ClientConfig->BedEnergyLimit[static_cast<size_t>(bed)]);
}

// The two boxes exclude each other, but unchecking the active one leaves both off, and
// Button6Click then relays nothing. It is bound to clicked, which setChecked does not emit, so the
// handlers do not set each other off.
void TFrmDocumentInfo::CheckDiagnosisOneMouseUp() {
    if (CheckDiagnosisOne->isChecked()) CheckAuto->setChecked(false);
}

void TFrmDocumentInfo::CheckAutoMouseUp() {
    if (CheckAuto->isChecked()) CheckDiagnosisOne->setChecked(false);
}

// The last byte is m_AutoAdjust, so it must be set before the call: 0 for the prescription, 1 for
// the automatic mode.
bool TFrmDocumentInfo::SendModeMessage() {
    const std::uint8_t mode[3] = {0x37, 0x01, m_AutoAdjust};
    return RelayToUnit(MonitorMessages::kRelayUnitItem, mode, 3);
}

// Builds the restart frame first and then one frame for each of the three current values. The
// pairing is not alphabetical: value 0 goes with C, 1 with A and 2 with B.
void TFrmDocumentInfo::SendOutputRestart() {
    if (!m_BedDocument) return;
    const std::uint8_t restart[1] = {4};
    (void)BuildUnitFrame(kAnalgesiaStart, restart);
    const std::uint8_t first[1] = {m_BedDocument->CurAnalgesia(0)};
    (void)BuildUnitFrame(kAnalgesiaIntensityC, first);
    const std::uint8_t second[1] = {m_BedDocument->CurAnalgesia(1)};
    (void)BuildUnitFrame(kAnalgesiaIntensityA, second);
    const std::uint8_t third[1] = {m_BedDocument->CurAnalgesia(2)};
    (void)BuildUnitFrame(kAnalgesiaIntensityB, third);
}

void TFrmDocumentInfo::Button6Click() {
    // Cleared first so that the prescription branch relays 0; only the automatic branch raises it
    // to 1.
    m_AutoAdjust = 0;
    if (!m_BedDocument) return;
    m_BedDocument->SetAnalgesiaProgramChanged(true);
    if (CheckDiagnosisOne->isChecked()) {
        // Entry 2 of the list is prescription 3; with nothing selected, index -1 gives 0.
        m_PrescriptionNo = ComboBox4->currentIndex() + 1;
        const std::uint8_t choice[2] = {1, static_cast<std::uint8_t>(m_PrescriptionNo)};
        (void)BuildUnitFrame(kAnalgesiaPrescription, choice);
        (void)SendModeMessage();
        // The restart follows the prescription and mode messages, and only when the unit's state
        // is not 0.
        if (m_BedDocument->AnalgesiaState() != 0) SendOutputRestart();
    } else if (CheckAuto->isChecked()) {
        m_AutoAdjust = 1;
        (void)SendModeMessage();
    }
}

// Writes the fields that ReadPrescriptionFile reads back. The energy limit is not among them, so
// an export does not carry it.
void TFrmDocumentInfo::WritePrescriptionFile() {
    try {
        // The folder must exist before the file can be written in it.
        QDir().mkpath(QFileInfo(m_DiagnosisConfigFile).absolutePath());
        TIniFile ini(m_DiagnosisConfigFile.toStdString());
        ini.WriteString("System", "PrescribeID", DiagnosisEdit->text().toStdString());
        // Stored counting from 1; the reader subtracts 1 again.
        ini.WriteInteger("Diagnosis", "No1Output", ComboBox4->currentIndex() + 1);
        ini.WriteInteger("Energy", "EnergyTime", EnergyTime->value());
        ini.WriteInteger("Energy", "EnergyRaise", EnergyRaise->value());
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kTag, "%s not written: %s", qPrintable(m_DiagnosisConfigFile), e.what());
    }
}

// Missing entries fall back to an empty number, prescription 1 (list entry 0) and 1 for both
// energy values. Only the controls change; nothing is sent from here.
void TFrmDocumentInfo::ReadPrescriptionFile() {
    const TIniFile ini(m_DiagnosisConfigFile.toStdString());
    DiagnosisEdit->setText(QString::fromStdString(ini.ReadString("System", "PrescribeID", "")));
    ComboBox4->setCurrentIndex(ini.ReadInteger("Diagnosis", "No1Output", 1) - 1);
    EnergyTime->setValue(ini.ReadInteger("Energy", "EnergyTime", 1));
    EnergyRaise->setValue(ini.ReadInteger("Energy", "EnergyRaise", 1));
}

void TFrmDocumentInfo::ExportButtonClick() {
    // Written before the folder is chosen, so the copy below takes what the page shows now. The
    // file is therefore updated even when the choice is abandoned.
    WritePrescriptionFile();
    const QString chosen = ChooseFolder(this, GetText(QStringLiteral("ExportButton"), QStringLiteral("导出处方")));
    if (chosen.isEmpty()) return;
    const QString name = DiagnosisEdit->text();
    if (!IsOneFolderName(name)) {
        KV_LOG_WARN(kTag, "prescription number \"%s\" names no single folder: not exported", qPrintable(name));
        ShowInfo(GetText(QStringLiteral("ExportFailed"), QStringLiteral("处方导出失败.")));
        return;
    }
    // With number 1024 and the chosen folder D:/out, the files land in D:/out/1024/Diagnosis.
    const QString target = QDir(chosen).filePath(name);
    if (!QDir(target).exists() && !QDir().mkdir(target))
        ShowInfo(GetText(QStringLiteral("CreateFileFailed"), QStringLiteral("创建文件夹失败.")));
    // The whole folder holding the prescription file is exported, not just that file.
    const QString source = QFileInfo(m_DiagnosisConfigFile).absolutePath();
    if (CopyFolder(source, QDir(target).filePath(kFolderName)))
        ShowInfo(GetText(QStringLiteral("ExportSuccess"), QStringLiteral("处方导出成功.")));
    else
        ShowInfo(GetText(QStringLiteral("ExportFailed"), QStringLiteral("处方导出失败.")));
}

void TFrmDocumentInfo::LoadButtonClick() {
    const QString chosen = ChooseFolder(this, GetText(QStringLiteral("LoadButton"), QStringLiteral("导入处方")));
    if (chosen.isEmpty()) return;
    // cleanPath removes a trailing slash, which would otherwise make fileName() empty. The
    // comparison is case-sensitive.
    if (QFileInfo(QDir::cleanPath(chosen)).fileName() != kFolderName) {
        ShowInfo(GetText(QStringLiteral("LoadFileFailed"), QStringLiteral("导入文件夹名称应为Diagnosis.")));
        return;
    }
    // Into the program folder: its folder Diagnosis takes the chosen one's files.
    const QString diagnosis = QFileInfo(m_DiagnosisConfigFile).absolutePath();
    // Only the parent is made here, since CopyFolder creates the last level.
    QDir().mkpath(QFileInfo(diagnosis).absolutePath());
    if (!CopyFolder(QDir::cleanPath(chosen), diagnosis)) {
        ShowInfo(GetText(QStringLiteral("LoadFailed"), QStringLiteral("处方导入失败.")));
        return;
    }
    ShowInfo(GetText(QStringLiteral("LoadSuccess"), QStringLiteral("处方导入成功.")));
    // The order matters: the file fills the controls, and the two click handlers then send what
    // the controls hold. The check boxes are not in the file, so the mode chosen on the page
    // decides what Button6Click sends.
    ReadPrescriptionFile();
    Button6Click();
    Button7Click();
}

// Six bytes: 2, 18, 2, the item, the value and the bed. A limit of 30 for bed 5 goes out as 2, 18,
// 2, 3, 30, 5. ReceiveEnergySetting reads the same positions, so both must change together.
bool TFrmDocumentInfo::SendEnergySetting(std::uint8_t item, int value) {
    if (!m_BedDocument) return false;
    QByteArray bytes;
    bytes.append(char(2)).append(char(18)).append(char(2)).append(static_cast<char>(item));
    // Only the low 8 bits travel: 300 would arrive as 44.
    bytes.append(static_cast<char>(value & 0xFF)).append(static_cast<char>(m_BedDocument->BedNo()));
    return SendRequest(bytes);
}

// Changes the configuration in memory only; Button7Click saves it afterwards.
void TFrmDocumentInfo::StoreBedEnergy() {
    if (!m_BedDocument || !m_ClientConfig) return;
    const int bed = m_BedDocument->BedNo();
    if (!ValidBed(bed)) return;
    m_ClientConfig->BedEnergyTime[static_cast<size_t>(bed)] = EnergyTime->value();
    m_ClientConfig->BedEnergyRaise[static_cast<size_t>(bed)] = EnergyRaise->value();
    m_ClientConfig->BedEnergyLimit[static_cast<size_t>(bed)] = EnergyLimit->value();
}

void TFrmDocumentInfo::Button7Click() {
    (void)SendEnergySetting(1, EnergyTime->value());
    (void)SendEnergySetting(2, EnergyRaise->value());
    // The control itself is corrected, because both the message below and StoreBedEnergy read from
    // it: 35 becomes 30 in all three places.
    if (EnergyLimit->value() >= kEnergyLimitMost) EnergyLimit->setValue(kEnergyLimitMost);
    (void)SendEnergySetting(3, EnergyLimit->value());
    StoreBedEnergy();
    if (m_ClientConfig) m_ClientConfig->SaveConfig();
}

// Takes over one energy value that arrived for a bed, which need not be the one shown in this
// editor. The spin boxes are not refreshed here.
void TFrmDocumentInfo::ReceiveEnergySetting(const unsigned char* data, int length) {
    // Six bytes are the least that makes data[5], the bed number, readable.
    if (!data || length < 6 || data[2] != 2 || !m_ClientConfig) return;
    const int bed = data[5];
    if (!ValidBed(bed)) return;
    const auto at = static_cast<size_t>(bed);
    const int value = data[4];
    // The item numbers match those sent by Button7Click; an unknown one changes no value.
    switch (data[3]) {
        case 1: m_ClientConfig->BedEnergyTime[at] = value; break;
        case 2: m_ClientConfig->BedEnergyRaise[at] = value; break;
        case 3: m_ClientConfig->BedEnergyLimit[at] = value; break;
        default: break;
    }
    m_ClientConfig->SaveConfig();
}
