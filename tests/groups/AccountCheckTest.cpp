// The account check of this library: both questions succeed, and neither
// touches the status it is not meant to write nor the groups it is given.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "CSetUser.h"
#include "ClientConfiguration.h"
#include "Accounts.h"
#include "GroupEntries.h"
#include "cvclientcfg.h"

namespace cvclientcfg::test {
namespace {

// The tests put CSetUser between known values and compare them before and after each call. Both
// questions answer true; validateAccount also sets the status to 0, while hasPermissions leaves it
// alone. Accounts are passed by pointer and declared ahead of the checks that use them, so they
// outlive them.
constexpr unsigned long missingGroup = CVCLIENTCFG_STATUS_MISSING_GROUP;

TEST(AccountCheck, ValidateAccountSetsZeroWhateverTheStatusHeld) {
    const UserAccount empty;
    const UserAccount filled = filledAccount();
    for (const UserAccount* account : {&empty, &filled}) {
        // The starting values include 0, the missing-group status and the largest unsigned long,
        // so the 0 afterwards cannot come from the caller except in the first round.
        for (const unsigned long before : {0UL, 1UL, 7UL, missingGroup, ULONG_MAX}) {
            SCOPED_TRACE(before);
            CSetUser check(account);
            searchGroups groups;
            unsigned long status = before;
            EXPECT_TRUE(check.validateAccount(status, groups));
            EXPECT_EQ(status, 0UL);
        }
    }
}

TEST(AccountCheck, ValidateAccountLeavesEveryFoundFlag) {
    // G2 is found by its exact name and Admin\* through Administrators, so the list holds found
    // and unfound entries, one of them a wildcard. The assertion below confirms this mix before
    // the call.
    searchGroups groups = groupListOf({L"G1", L"G2", L"Admin\\*", L"G3"}, {L"G2", L"Administrators"});
    const Entries before = entriesOf(groups);
    ASSERT_EQ(before, (Entries{{L"G1", false}, {L"G2", true}, {L"Admin\\*", true}, {L"G3", false}}));

    const UserAccount account;
    CSetUser check(&account);
    // The status starts as missing-group and G1 and G3 are not found, yet the result is still 0:
    // unfound entries do not affect the answer.
    unsigned long status = missingGroup;
    EXPECT_TRUE(check.validateAccount(status, groups));
    EXPECT_EQ(status, 0UL);
    EXPECT_EQ(entriesOf(groups), before);
}

TEST(AccountCheck, HasPermissionsLeavesTheStatusAsItWas) {
    const UserAccount account = filledAccount();
    CSetUser check(&account);
    for (const unsigned long before : {0UL, 7UL, missingGroup}) {
        unsigned long status = before;
        EXPECT_TRUE(check.hasPermissions(status));
        EXPECT_EQ(status, before);
    }
}

TEST(AccountCheck, TwoChecksOnOneAccountBothAnswerAndLeaveIt) {
    const UserAccount account = filledAccount();
    CSetUser first(&account);
    CSetUser second(&account);
    searchGroups groups;
    groups.addString(L"G1");
    unsigned long firstStatus = 5;
    // The two statuses start with different values, so each check is seen to write the variable it
    // was given.
    unsigned long secondStatus = 7;
    EXPECT_TRUE(first.validateAccount(firstStatus, groups));
    EXPECT_TRUE(second.hasPermissions(secondStatus));
    EXPECT_TRUE(second.validateAccount(secondStatus, groups));
    EXPECT_EQ(firstStatus, 0UL);
    EXPECT_EQ(secondStatus, 0UL);
    EXPECT_EQ(account.getDomain(), L"CORP");
    EXPECT_EQ(account.getUsername(), L"operator");
    EXPECT_EQ(account.getPassword(), L"s3cret");
    EXPECT_EQ(entriesOf(groups), (Entries{{L"G1", false}}));
}

}  // namespace
}  // namespace cvclientcfg::test
