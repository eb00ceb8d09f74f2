// Setting the service account in one call and validating it on a real
// configuration object.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ClientConfiguration.h"
#include "GroupEntries.h"

namespace {

using cvclientcfg_test::Entries;
using cvclientcfg_test::entriesOf;

// Fills the service account of a real ClientConfiguration through setCorvaneUser, through a
// declaration, or through both, and reads it back as a UserAccount. Both ways write the same three
// fields, so the later write wins for each field it names. The last test calls
// validateCorvaneLogin on filled and unfilled configurations and expects status 0 and an unchanged
// report list.
TEST(ServiceAccount, SetCorvaneUserTakesDomainUserPasswordInThatOrder) {
    ClientConfiguration configuration;
    configuration.setCorvaneUser(L"CORP", L"operator", L"s3cret");
    const UserAccount account = configuration.getUserAccount();
    EXPECT_EQ(account.getDomain(), L"CORP");
    EXPECT_EQ(account.getUsername(), L"operator");
    EXPECT_EQ(account.getPassword(), L"s3cret");
}

TEST(ServiceAccount, LastWriteWinsBetweenDeclarationAndSetCorvaneUser) {
    ClientConfiguration configuration;
    std::wstring message;
    configuration.declare(L";CVUSER_DOMAIN=D;CVUSER_NAME=N;CVUSER_PWD=P", message);
    // Empty strings count as values here and clear the declared ones.
    configuration.setCorvaneUser(L"", L"", L"");
    UserAccount account = configuration.getUserAccount();
    EXPECT_EQ(account.getDomain(), L"");
    EXPECT_EQ(account.getUsername(), L"");
    EXPECT_EQ(account.getPassword(), L"");

    configuration.setCorvaneUser(L" d ", L"u", L"p");
    // Names only CVUSER_NAME, so domain and password keep what setCorvaneUser gave them, including
    // the spaces around the d.
    configuration.declare(L";CVUSER_NAME=later", message);
    account = configuration.getUserAccount();
    EXPECT_EQ(account.getDomain(), L" d ");
    EXPECT_EQ(account.getUsername(), L"later");
    EXPECT_EQ(account.getPassword(), L"p");
    EXPECT_TRUE(message.empty());
}

TEST(ServiceAccount, ValidateCorvaneLoginSucceedsAndLeavesTheReportList) {
    for (const wchar_t* declaration : {L"", L";FILESYSTEM=STANDARD"}) {
        for (const bool filled : {false, true}) {
            ClientConfiguration configuration;
            std::wstring message;
            configuration.declare(declaration, message);
            if (filled) {
                configuration.setCorvaneUser(L"CORP", L"operator", L"s3cret");
            }
            EXPECT_EQ(configuration.validateCorvaneLogin(nullptr), 0UL);

            searchGroups report;
            for (const wchar_t* name : {L"G1", L"Admin\\*", L"G3"}) {
                report.addString(name);
            }
            // Administrators matches the pattern Admin\* and flags it. With one flag set
            // beforehand, a call that reset the flags would show in the comparison below.
            ASSERT_TRUE(report.checkFor(L"Administrators"));
            EXPECT_EQ(configuration.validateCorvaneLogin(&report), 0UL);
            EXPECT_EQ(entriesOf(report), (Entries{{L"G1", false}, {L"Admin\\*", true}, {L"G3", false}}));
            EXPECT_TRUE(message.empty());
        }
    }
}

}  // namespace
