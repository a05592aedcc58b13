/*
 * Sets up the shared role assignment dialog for devices; the base class builds the window, fills
 * the lists and saves.
 */
#include "uRoleDevices.h"

#include "uUserManager.h"

TFrmRoleDevices::TFrmRoleDevices(TFrmUserManager* owner)
    : TFrmRoleAssignment(owner, {"FrmRoleDevices", "角色设备", "已选设备：", "未选设备：",
                                 &TFrmUserManager::CdsRoleDevices, "device_sysid", &TFrmUserManager::CdsDevice,
                                 "name", &TFrmUserManager::SaveRoleDevices}) {}
