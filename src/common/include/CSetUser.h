// CSetUser: the account check, bound to one user account.
//
// The account is borrowed, never copied or changed, and must outlive the
// check. Checks report through a status code that the caller sets to 0 first.
// In this library both checks succeed without looking at the account.
#ifndef CVCLIENTCFG_CSETUSER_H
#define CVCLIENTCFG_CSETUSER_H

#include "cvclientcfg_export.h"

class UserAccount;
class searchGroups;

class CVCLIENTCFG_EXPORT CSetUser {
public:
    explicit CSetUser(const UserAccount* account);
    CSetUser(const CSetUser&) = default;
    CSetUser& operator=(const CSetUser&) = default;
    virtual ~CSetUser();

    // Returns true; leaves status as it was.
    bool hasPermissions(unsigned long& status);
    // Whether the account is valid for the groups. A false result with status
    // 1321 (0x529) means: the entries of groups whose found flag is still clear
    // are the groups the account lacks. Here: sets status to 0, returns true,
    // and changes no entry.
    bool validateAccount(unsigned long& status, searchGroups& groups);

private:
    [[maybe_unused]] const UserAccount* account_;  // for checks that read the account
};

#endif  // CVCLIENTCFG_CSETUSER_H
