// The configuration tables the server sends after login, and what the
// client derives from them.
#include <exception>
#include <unordered_map>

#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uDataSetStream.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMemoryStream.h"

namespace {

// Values of the fourth message byte, which ReceiveTable uses to pick the target. An id that is not
// listed here is ignored without a log line.
enum TConfigTableId : int {
    kTableRoleDevices = 4,
    kTableActions = 6,
    kTableBeds = 7,
    kTableHospital = 20,
    kTableWarn = 21,
    kTableDeviceGroups = 22,
    kTableLayoutRes = 23,
    kTableSysConfig = 26,
};

// Loads the table into target, making it on its first reply. A stream that
// cannot be read leaves the table as it was (or absent).
bool LoadConfigTable(std::unique_ptr<TClientDataSet>& target, const TMemoryStream& stream, int tableId) {
    try {
        if (target) {
            LoadFromPackedStream(*target, stream);
        } else {
            // Loaded into a local first, so a throw leaves target null instead of pointing at a
            // half-made table.
            auto table = std::make_unique<TClientDataSet>();
            LoadFromPackedStream(*table, stream);
            target = std::move(table);
        }
        return true;
    } catch (const std::exception& e) {
        // The error ends here and becomes false, which keeps the caller from deriving values from
        // a table that was not replaced.
        KV_LOG_ERROR("TClientConfig::ReceiveServerData", "table %d refused: %s", tableId, e.what());
        return false;
    }
}

// The pointer is null until the first good reply for that table, so both conditions are needed
// before a read.
bool ConfigTableUsable(const TClientDataSet* table) {
    return table && table->Active();
}

}  // namespace

void TClientConfig::ReceiveServerData(const MemNode* message) {
    if (!message) return;
    ReceiveTable(message->buffer, message->use_size);
}

void TClientConfig::ReceiveTable(const unsigned char* data, int length) {
    // The length is tested before data[2] and data[3] are read. A message of exactly 4 bytes
    // passes and gives an empty payload.
    if (!data || length < 4 || data[2] != 2) return;
    const int tableId = data[3];
    TMemoryStream stream;
    stream.Write(data + 4, length - 4);
    // Back to the start, so the loader reads from the first payload byte, data[4].
    stream.SetPosition(0);
    try {
        switch (tableId) {
            case kTableHospital: {
                // A local is enough: ReadHospital copies the three texts out and the table is not
                // needed again.
                TClientDataSet hospital;
                LoadFromPackedStream(hospital, stream);
                ReadHospital(hospital);
                break;
            }
            case kTableBeds:
                // A new table of beds or of role devices may change the
                // allowed beds: the list is built again when next asked.
                if (LoadConfigTable(m_Beds, stream, tableId)) m_AllowedBuilt = false;
                break;
            case kTableRoleDevices:
                if (LoadConfigTable(m_RoleDevices, stream, tableId)) m_AllowedBuilt = false;
                break;
            case kTableActions:
                LoadConfigTable(m_Actions, stream, tableId);
                break;
            case kTableDeviceGroups:
                LoadConfigTable(m_DeviceGroups, stream, tableId);
                break;
            case kTableLayoutRes:
                LoadConfigTable(m_LayoutRes, stream, tableId);
                break;
            case kTableWarn:
                if (LoadConfigTable(m_Warn, stream, tableId)) ReadWarnLimits();
                break;
            case kTableSysConfig:
                if (LoadConfigTable(m_SysConfig, stream, tableId)) ReadReportModel();
                break;
            default:
                break;
        }
    } catch (const std::exception& e) {
        // Catches what LoadConfigTable does not: a refused hospital table, or a throw while values
        // are derived. In the latter case the new table is already in place.
        KV_LOG_ERROR("TClientConfig::ReceiveServerData", "table %d: %s", tableId, e.what());
    }
}

void TClientConfig::ReadHospital(const TClientDataSet& hospital) {
    // An empty table keeps the texts read earlier.
    if (hospital.IsEmpty()) return;
    // Each text carries one blank after it, as the report headers expect.
    HospitalName = hospital.FieldByName(QStringLiteral("name"))->AsString() + QLatin1Char(' ');
    HospitalAddress = hospital.FieldByName(QStringLiteral("address"))->AsString() + QLatin1Char(' ');
    HospitalTelephone = hospital.FieldByName(QStringLiteral("telephone"))->AsString() + QLatin1Char(' ');
}

// Runs only after m_Warn was loaded, so the pointer is set. Locate moves to the matching row and
// the field is read from there; a limit without a row keeps its former value.
void TClientConfig::ReadWarnLimits() {
    if (m_Warn->Locate(QStringLiteral("sys_id"), QStringLiteral("fhr_high")))
        fhr_high = m_Warn->FieldByName(QStringLiteral("warn_value"))->AsInteger();
    if (m_Warn->Locate(QStringLiteral("sys_id"), QStringLiteral("fhr_low")))
        fhr_low = m_Warn->FieldByName(QStringLiteral("warn_value"))->AsInteger();
}

void TClientConfig::ReadReportModel() {
    if (m_SysConfig->IsEmpty()) return;
    // Unlike the warning limits, a missing row resets the value: with 3 from an earlier table and
    // no report_model row in the new one, the result is 1.
    ReportModel = 1;
    if (m_SysConfig->Locate(QStringLiteral("definition"), QStringLiteral("report_model")))
        ReportModel = m_SysConfig->FieldByName(QStringLiteral("value"))->AsInteger();
}

// Joins the two tables in memory: first a map from device id to bed number, then one pass over the
// role's devices.
void TClientConfig::BuildAllowedBeds(const QString& roleId) {
    m_AllowedBedText.clear();
    m_AllowedBeds.reset();
    m_AllowedRole = roleId;
    // Set even if a table is still absent, so the empty result is kept too; the next good load of
    // either table clears the flag.
    m_AllowedBuilt = true;
    if (!ConfigTableUsable(m_RoleDevices.get()) || !ConfigTableUsable(m_Beds.get())) return;
    std::unordered_map<QString, int> bedOfDevice;
    TField* bedSysId = m_Beds->FieldByName(QStringLiteral("sys_id"));
    TField* bedNo = m_Beds->FieldByName(QStringLiteral("bed_no"));
    // emplace keeps the first row when a device id occurs twice.
    for (m_Beds->First(); !m_Beds->Eof(); m_Beds->Next())
        bedOfDevice.emplace(bedSysId->AsString(), bedNo->AsInteger());
    // The role is compared by value, never spliced into a filter text.
    TField* role = m_RoleDevices->FieldByName(QStringLiteral("role_sysid"));
    TField* device = m_RoleDevices->FieldByName(QStringLiteral("device_sysid"));
    for (m_RoleDevices->First(); !m_RoleDevices->Eof(); m_RoleDevices->Next()) {
        if (role->AsString() != roleId) continue;
        const auto found = bedOfDevice.find(device->AsString());
        if (found == bedOfDevice.end()) continue;
        // Beds 3 and 12 give "b3,b12,", with the comma after the last one as well. The text also
        // takes numbers outside the bit table, which the next test keeps out of the set.
        m_AllowedBedText += QLatin1Char('b') + QString::number(found->second) + QLatin1Char(',');
        if (found->second >= 0 && found->second < kBedTableSize)
            m_AllowedBeds.set(static_cast<size_t>(found->second));
    }
}

bool TClientConfig::IsBedAllowed(std::uint8_t bed, const QString& roleId) {
    // The result is kept for one role only; asking for another role builds it again.
    if (!m_AllowedBuilt || roleId != m_AllowedRole) BuildAllowedBeds(roleId);
    // The range test comes first, so test() gets no index past the table.
    return bed < kBedTableSize && m_AllowedBeds.test(bed);
}

// Though const, this moves the cursor of m_Beds. The getters below rely on that and read their
// field straight after a true result.
bool TClientConfig::LocateBed(int bed) const {
    return ConfigTableUsable(m_Beds.get()) && !m_Beds->IsEmpty() &&
           m_Beds->Locate(QStringLiteral("bed_no"), bed);
}

int TClientConfig::GetBedFhrCount(int bed) const {
    // An unknown bed counts as having one FHR channel.
    if (!LocateBed(bed)) return 1;
    return m_Beds->FieldByName(QStringLiteral("fhr_num"))->AsInteger();
}

QString TClientConfig::GetHospitalBedNo(int bed) const {
    if (!LocateBed(bed)) return {};
    return m_Beds->FieldByName(QStringLiteral("hospital_bed_no"))->AsString();
}

QString TClientConfig::GetBedName(int bed) const {
    if (!LocateBed(bed)) return {};
    return m_Beds->FieldByName(QStringLiteral("name"))->AsString();
}

// On success the cursor of m_DeviceGroups stands on the bed's group, ready for the two name
// getters.
bool TClientConfig::LocateBedGroup(int bed) const {
    if (!ConfigTableUsable(m_Beds.get()) || m_Beds->IsEmpty() || !ConfigTableUsable(m_DeviceGroups.get()) ||
        m_DeviceGroups->IsEmpty())
        return false;
    const QString group =
        LocateBed(bed) ? m_Beds->FieldByName(QStringLiteral("group_sysid"))->AsString() : QString();
    return m_DeviceGroups->Locate(QStringLiteral("sys_id"), group);
}

QString TClientConfig::GetBedDeviceGroupName(int bed) const {
    if (!LocateBedGroup(bed)) return {};
    return m_DeviceGroups->FieldByName(QStringLiteral("device_group_name"))->AsString();
}

// Gives an empty text when no group is found, but a single blank when the group is there and its
// name is not to be shown.
QString TClientConfig::GetBedGroupName(int bed) const {
    if (!LocateBedGroup(bed)) return {};
    const QString name = m_DeviceGroups->FieldByName(QStringLiteral("device_group_name"))->AsString();
    const auto shown = m_GroupMap.find(name);
    // An entry in m_GroupMap overrides use_status: 1 shows the name, anything else hides it,
    // including a value toInt cannot convert, which yields 0.
    if (shown != m_GroupMap.end()) return shown->second.toInt() == 1 ? name : QStringLiteral(" ");
    TField* useStatus = m_DeviceGroups->FindField(QStringLiteral("use_status"));
    // Without an entry, an absent column, a null or 0 hides the name.
    if (useStatus && !useStatus->IsNull() && useStatus->AsInteger() != 0) return name;
    return QStringLiteral(" ");
}
