/*
 * Edits the alarm rows in the grid of the shared single-table form and adds two steps of its own.
 * Restoring defaults changes the local dataset only, so the values reach the server with the next
 * save. Saving first sends the change set and then copies the two FHR limits into the client's
 * settings, without waiting for the reply.
 */
#include "uFetalAlarmConfig.h"

#include <QToolButton>
#include <exception>

#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientProtocol.h"
#include "uLog.h"

namespace {

TConfigTableTraits AlarmTraits() {
    TConfigTableTraits t = ReloadQuietlyTraits(ProtocolByte(TClientCommand::FetalAlarmConfig));
    t.RegisterOrder = "SFP";
    return t;
}

}  // namespace

TFrmFetalAlarmConfig::TFrmFetalAlarmConfig(QWidget* owner, QWidget* parent)
    : TSingleTableForm(owner, parent, AlarmTraits(),
                       {kTableId, "CdsDicWarn", "DBGrid3", "RzToolbar4",
                        {{QStringLiteral("sys_id"), QStringLiteral("报警标志"), false, -1, true},
                         {QStringLiteral("warn_type"), QStringLiteral("报警类型"), true, 150, true},
                         {QStringLiteral("warn_info"), QStringLiteral("报警信息"), true, 287, true},
                         {QStringLiteral("warn_level"), QStringLiteral("报警级别(1-3)"), true, 105},
                         {QStringLiteral("warn_value"), QStringLiteral("报警值"), true, 75},
                         {QStringLiteral("comment"), QStringLiteral("备注"), true, 210}}}) {
    setObjectName(QStringLiteral("FrmFetalAlarmConfig"));
    setWindowTitle(QStringLiteral("报警设置"));
    AddButton("RzToolButtonRefresh", "刷新");
    RzToolButtonDefault = AddButton("RzToolButtonDefault", "恢复默认值");
    AddButton("RzToolButtonSave", "保存");
    AddButton("RzToolButtonClose", "退出");
    connect(RzToolButtonDefault, &QToolButton::clicked, this, &TFrmFetalAlarmConfig::RzToolButtonDefaultClick);
    FinishCreate();
}

// Copies each row's warn_def_level and warn_def_value over its current level and value,
// overwriting what the user typed.
void TFrmFetalAlarmConfig::RzToolButtonDefaultClick() {
    TClientDataSet* ds = CdsDicWarn();
    if (!ds->Active()) return;
    try {
        for (ds->First(); !ds->Eof(); ds->Next()) {
            ds->Edit();
            ds->FieldByName(QStringLiteral("warn_level"))
                ->SetAsString(ds->FieldByName(QStringLiteral("warn_def_level"))->AsString());
            ds->FieldByName(QStringLiteral("warn_value"))
                ->SetAsString(ds->FieldByName(QStringLiteral("warn_def_value"))->AsString());
            ds->Post();
        }
        ds->First();
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmFetalAlarmConfig::RzToolButtonDefaultClick", "defaults not restored: %s", e.what());
    }
    // Runs after a failure too, so the grid also shows the rows changed before the exception.
    Model()->Reload();
}

void TFrmFetalAlarmConfig::RzToolButtonSaveClick() {
    TClientDataSet* ds = CdsDicWarn();
    if (!SaveTable(kTableId, ds)) return;
    // Applied at once, whatever the server answers later.
    if (m_ClientConfig && ds->Active()) {
        // Locate moves the current row, so the position is kept here and put back after the try
        // block, even when a conversion throws.
        const int keep = ds->RecNo();
        try {
            // A limit whose row is not found keeps its previous setting.
            if (ds->Locate(QStringLiteral("sys_id"), QStringLiteral("fhr_high")))
                m_ClientConfig->fhr_high = ds->FieldByName(QStringLiteral("warn_value"))->AsInteger();
            if (ds->Locate(QStringLiteral("sys_id"), QStringLiteral("fhr_low")))
                m_ClientConfig->fhr_low = ds->FieldByName(QStringLiteral("warn_value"))->AsInteger();
        } catch (const std::exception& e) {
            KV_LOG_WARN("TFrmFetalAlarmConfig::RzToolButtonSaveClick", "FHR limits not taken: %s", e.what());
        }
        if (keep > 0) ds->SetRecNo(keep);
    }
    // Reached only when SaveTable returned true, which includes the case that nothing needed
    // sending.
    if (m_ClientConfig) m_ClientConfig->ChartSettingsChanged = true;
}
