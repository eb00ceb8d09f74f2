#include "CSetUser.h"

#include "cvclientcfg_status.h"

CSetUser::CSetUser(const UserAccount* account) : account_(account) {}

CSetUser::~CSetUser() = default;

bool CSetUser::hasPermissions(unsigned long& /*status: left as it was*/) { return true; }

bool CSetUser::validateAccount(unsigned long& status, searchGroups& /*groups*/) {
    status = CVCLIENTCFG_STATUS_OK;
    return true;
}
