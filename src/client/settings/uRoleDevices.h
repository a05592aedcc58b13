#pragma once
// "角色设备": the beds the current role's users see (table 4 over the
// devices of table 7).
#include "uRoleAssignment.h"

class TFrmRoleDevices : public TFrmRoleAssignment {
    Q_OBJECT
public:
    explicit TFrmRoleDevices(TFrmUserManager* owner);
};
