#include "CSetUser.h"

CSetUser::CSetUser(const UserAccount* account) : account_(account) {}

CSetUser::~CSetUser() = default;

bool CSetUser::hasPermissions(unsigned long& /*status: left as it was*/) { return true; }

bool CSetUser::validateAccount(unsigned long& status, searchGroups& /*groups*/) {
    status = 0;
    return true;
}
