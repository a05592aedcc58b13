#pragma once
// "角色功能": the commands the current role's users may use (table 3 over
// the actions of table 6).
#include "uRoleAssignment.h"

class TFrmRoleActions : public TFrmRoleAssignment {
    Q_OBJECT
public:
    explicit TFrmRoleActions(TFrmUserManager* owner);
};
