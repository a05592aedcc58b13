/*
 * Sets up the shared role assignment dialog for actions; the base class builds the window, fills
 * the lists and saves.
 */
#include "uRoleActions.h"

#include "uUserManager.h"

TFrmRoleActions::TFrmRoleActions(TFrmUserManager* owner)
    : TFrmRoleAssignment(owner, {"FrmRoleActions", "角色功能", "已选功能：", "未选功能：",
                                 &TFrmUserManager::CdsRoleActions, "action_sysid", &TFrmUserManager::CdsAction,
                                 "description", &TFrmUserManager::SaveRoleActions}) {}
