// The account record of the configuration object, as callers see it: the
// one place that tests how setCorvaneUser and the declared account fields
// fill it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ClientConfiguration.h"
#include "NamedCases.h"

namespace cvclientcfg::test {
namespace {

// Checks that the account held by a configuration takes exactly what it is given, and that reading
// it hands out copies. Fields gathers the three strings so that a whole account can be compared at
// once; fieldsOf() fills it through the public getters. Accounts are written in two ways:
// setCorvaneUser() replaces all three fields, while a declaration touches just the fields it
// names. The sequence tests mix both on one object, where the order of the steps decides the
// result.
struct Fields {
    std::wstring domain;
    std::wstring user;
    std::wstring password;
    bool operator==(const Fields& other) const {
        return domain == other.domain && user == other.user && password == other.password;
    }
    // GoogleTest finds this friend when a comparison fails. PrintToString puts each value in
    // quotes, so an empty field or a blank at either end can be seen in the message.
    friend std::ostream& operator<<(std::ostream& out, const Fields& fields) {
        return out << "domain " << ::testing::PrintToString(fields.domain)
                   << ", user " << ::testing::PrintToString(fields.user)
                   << ", password " << ::testing::PrintToString(fields.password);
    }
};

// Reads the account afresh at each call, so the result is a snapshot that later writes to the
// configuration don't alter.
Fields fieldsOf(const ClientConfiguration& configuration) {
    const UserAccount account = configuration.getUserAccount();
    return {account.getDomain(), account.getUsername(), account.getPassword()};
}

TEST(UserAccount, OfANewConfigurationIsEmpty) {
    const ClientConfiguration configuration;
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(fieldsOf(configuration), (Fields{L"", L"", L""}));
    EXPECT_EQ(UserAccount().getUsername(), L"");
    EXPECT_EQ(UserAccount().getPassword(), L"");
    EXPECT_EQ(UserAccount().getDomain(), L"");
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
    // Written in place, with the length unchanged: the local string becomes "Xom" while the
    // account must still report "dom".
    domain[0] = L'X';
    EXPECT_EQ(account.getUsername(), L"usr");
    EXPECT_EQ(account.getPassword(), L"pw");
    EXPECT_EQ(account.getDomain(), L"dom");

    // The copy handed out is no view of the configuration's own account.
    UserAccount copy = configuration.getUserAccount();
    // Overwrites the copy with an empty account; the configuration is then asked again and must
    // still know "usr".
    copy = UserAccount();
    EXPECT_EQ(configuration.getUserAccount().getUsername(), L"usr");
}

// ---- setCorvaneUser ------------------------------------------------------

struct SetCase : NamedCase {
    Fields given;  // domain, user, password: the order of the arguments
};

class SetCorvaneUser : public ::testing::TestWithParam<SetCase> {};

TEST_P(SetCorvaneUser, StoresDomainUserAndPasswordExactly) {
    const Fields& given = GetParam().given;
    ClientConfiguration configuration;
    configuration.setCorvaneUser(given.domain, given.user, given.password);
    EXPECT_EQ(fieldsOf(configuration), given);
}

// A later call replaces every field, whatever an earlier call stored.
TEST_P(SetCorvaneUser, ReplacesWhatAnEarlierCallStored) {
    const Fields& given = GetParam().given;
    ClientConfiguration configuration;
    // Every field starts out non-empty, so the case with an empty password proves that an empty
    // string is stored and not skipped as "nothing given".
    configuration.setCorvaneUser(L"first", L"first", L"first");
    configuration.setCorvaneUser(given.domain, given.user, given.password);
    EXPECT_EQ(fieldsOf(configuration), given);
}

// Blanks at the ends must survive untrimmed, and the backslash in " Corp\Dom " must not split the
// domain into two parts.
INSTANTIATE_TEST_SUITE_P(
    Accounts, SetCorvaneUser,
    ::testing::Values(SetCase{"DistinctFields", {L"CORP", L"operator", L"s3cret"}},
                      SetCase{"BlanksBackslashNonAsciiAndEmpty", {L" Corp\\Dom ", L"Op\u00e9rateur", L""}},
                      SetCase{"SingleBlanks", {L" ", L" ", L" "}}),
    caseName);

// ---- setCorvaneUser beside the declared account fields -------------------

// Steps on one object: a declaration, or (no declaration) a setCorvaneUser call.
struct Step {
    // Decides the kind of step. When it is set, the fields in "set" are ignored, which is why
    // those steps leave them as {}.
    const wchar_t* declaration;  // null: the call below
    Fields set;
};

struct SequenceCase : NamedCase {
    std::vector<Step> steps;
    Fields expected;
};

class AccountSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(AccountSequence, TheLastWriteOfEachFieldWins) {
    ClientConfiguration configuration;
    // One string serves all the steps and is checked after the last one, so it must still be empty
    // once every declaration has run.
    std::wstring message;
    for (const Step& step : GetParam().steps) {
        if (step.declaration != nullptr) {
            // A failed declaration is reported but doesn't end the loop; the remaining steps still
            // run and the final fields are compared as well.
            EXPECT_EQ(configuration.declare(step.declaration, message), 0);
        } else {
            configuration.setCorvaneUser(step.set.domain, step.set.user, step.set.password);
        }
    }
    EXPECT_EQ(fieldsOf(configuration), GetParam().expected);
    EXPECT_TRUE(message.empty());
}

// In the last sequence the user goes from "N" to "" to "u" to "later", while the domain and
// password stay at " d " and "p", since the final declaration names just CVUSER_NAME. The second
// sequence shows the opposite: three empty arguments wipe out D, N and P.
INSTANTIATE_TEST_SUITE_P(
    Sequences, AccountSequence,
    ::testing::Values(
        SequenceCase{"ADeclaredFieldLeavesTheOtherTwo",
                     {{nullptr, {L"dom", L"usr", L"pw"}}, {L";CVUSER_NAME=operator", {}}},
                     {L"dom", L"operator", L"pw"}},
        SequenceCase{"EmptyStringsOverwriteDeclaredValues",
                     {{L";CVUSER_DOMAIN=D;CVUSER_NAME=N;CVUSER_PWD=P", {}}, {nullptr, {L"", L"", L""}}},
                     {L"", L"", L""}},
        SequenceCase{"ALaterDeclarationOverwritesOnlyTheFieldItNames",
                     {{L";CVUSER_DOMAIN=D;CVUSER_NAME=N;CVUSER_PWD=P", {}},
                      {nullptr, {L"", L"", L""}},
                      {nullptr, {L" d ", L"u", L"p"}},
                      {L";CVUSER_NAME=later", {}}},
                     {L" d ", L"later", L"p"}}),
    caseName);

}  // namespace
}  // namespace cvclientcfg::test
