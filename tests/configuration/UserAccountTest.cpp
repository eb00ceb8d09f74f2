// The account record of the configuration object, as callers see it.
#include <gtest/gtest.h>

#include <string>

#include "ClientConfiguration.h"

namespace {

TEST(UserAccount, OfANewConfigurationIsEmpty) {
    const ClientConfiguration configuration;
    const UserAccount account = configuration.getUserAccount();
    EXPECT_EQ(account.getUsername(), L"");
    EXPECT_EQ(account.getPassword(), L"");
    EXPECT_EQ(account.getDomain(), L"");
    EXPECT_EQ(UserAccount().getUsername(), L"");
}

TEST(UserAccount, GettersReturnCopies) {
    ClientConfiguration configuration;
    configuration.setCorvaneUser(L"dom", L"usr", L"pw");
    const UserAccount account = configuration.getUserAccount();

    std::wstring user = account.getUsername();
    std::wstring password = account.getPassword();
    std::wstring domain = account.getDomain();
    user += L"-changed";
    password.clear();
    domain[0] = L'X';
    EXPECT_EQ(account.getUsername(), L"usr");
    EXPECT_EQ(account.getPassword(), L"pw");
    EXPECT_EQ(account.getDomain(), L"dom");

    // The copy handed out is no view of the configuration's own account.
    UserAccount copy = configuration.getUserAccount();
    copy = UserAccount();
    EXPECT_EQ(configuration.getUserAccount().getUsername(), L"usr");
}

TEST(UserAccount, SetCorvaneUserStoresDomainUserPasswordExactlyAndTheLastWriteWins) {
    ClientConfiguration configuration;
    configuration.setCorvaneUser(L"first", L"first", L"first");
    configuration.setCorvaneUser(L" Corp\\Dom ", L"Op\u00e9rateur", L"");
    const UserAccount account = configuration.getUserAccount();
    EXPECT_EQ(account.getDomain(), L" Corp\\Dom ");
    EXPECT_EQ(account.getUsername(), L"Op\u00e9rateur");
    EXPECT_EQ(account.getPassword(), L"");
}

TEST(UserAccount, ADeclaredFieldLeavesTheOtherTwoUnchanged) {
    ClientConfiguration configuration;
    configuration.setCorvaneUser(L"dom", L"usr", L"pw");
    std::wstring message;
    configuration.declare(L";CVUSER_NAME=operator", message);
    const UserAccount account = configuration.getUserAccount();
    EXPECT_EQ(account.getUsername(), L"operator");
    EXPECT_EQ(account.getDomain(), L"dom");
    EXPECT_EQ(account.getPassword(), L"pw");
}

}  // namespace
