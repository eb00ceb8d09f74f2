// The declare phase on a real configuration object: the keys it takes for
// itself, the file-system agent's key, and what it leaves alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientConfiguration.h"
#include "NamedCases.h"

namespace cvclientcfg::test {
namespace {

// The declare calls here run on real ClientConfiguration objects, and their effect is read back
// through the getters. The first suite feeds one object a series of texts and then checks the
// force flag and the account fields, so it covers both the parsing of one text and what carries
// over to the next. A plain test checks that the caller's two strings survive the call. The last
// suite declares a single text and looks at the enabled flag of the first application.
struct OwnKeysCase : NamedCase {
    std::vector<std::wstring> declarations;  // declared in turn on one object
    bool force;
    // An empty domain, user or password in a case stands both for a field never declared and for
    // one declared with an empty value, since the getters return an empty string either way.
    std::wstring domain;
    std::wstring user;
    std::wstring password;
};

class DeclareOwnKeys : public ::testing::TestWithParam<OwnKeysCase> {};

TEST_P(DeclareOwnKeys, SetTheForceFlagAndTheAccount) {
    ClientConfiguration configuration;
    std::wstring message;
    // The object is built once, outside the loop, so state left by one text meets the next:
    // L";CVUSER_PWD=old" followed by L";CVUSER_PWD=" must end with an empty password. Each call
    // has to return 0, even for texts that set nothing.
    for (const std::wstring& declaration : GetParam().declarations) {
        EXPECT_EQ(configuration.declare(declaration, message), 0);
    }
    // The account is fetched only after the last declaration, so it shows the sum of all of them.
    const UserAccount account = configuration.getUserAccount();
    EXPECT_EQ(configuration.isForceConfigure(), GetParam().force);
    EXPECT_EQ(account.getDomain(), GetParam().domain);
    EXPECT_EQ(account.getUsername(), GetParam().user);
    EXPECT_EQ(account.getPassword(), GetParam().password);
}

// The force flag is set only by the exact value YES and stays set: a later NO, in the same text or
// the next, does not clear it. Account fields take the last value instead. A value runs from the
// first "=" to the next separator, so with "|" in front CVUSER_PWD becomes " p=q;r ", blanks
// included. The two texts with a NUL inside give their length, 22 and 29, because a string built
// from the bare literal would end at that NUL and the records after it would never be tested.
INSTANTIATE_TEST_SUITE_P(
    Keys, DeclareOwnKeys,
    ::testing::Values(
        OwnKeysCase{"ForceYes", {L";FORCE_CONFIGURE=YES"}, true, L"", L"", L""},
        OwnKeysCase{"ForceLowerCase", {L";FORCE_CONFIGURE=yes"}, false, L"", L"", L""},
        OwnKeysCase{"ForceMixedCase", {L";FORCE_CONFIGURE=Yes"}, false, L"", L"", L""},
        OwnKeysCase{"ForceTrailingBlank", {L";FORCE_CONFIGURE=YES "}, false, L"", L"", L""},
        OwnKeysCase{"ForceLongerValue", {L";FORCE_CONFIGURE=YESS"}, false, L"", L"", L""},
        OwnKeysCase{"ForceKeyLowerCase", {L";force_configure=YES"}, false, L"", L"", L""},
        OwnKeysCase{"ForceNoAfterYes", {L";FORCE_CONFIGURE=YES;FORCE_CONFIGURE=NO"}, true, L"", L"", L""},
        OwnKeysCase{"ForceNoInSecondDeclare", {L";FORCE_CONFIGURE=YES", L";FORCE_CONFIGURE=NO"}, true, L"", L"", L""},
        OwnKeysCase{"AllAccountFields",
                    {L";CVUSER_DOMAIN=CORP;CVUSER_NAME=operator;CVUSER_PWD=s3cret"},
                    false, L"CORP", L"operator", L"s3cret"},
        OwnKeysCase{"LastNameWins", {L";CVUSER_NAME=first;CVUSER_NAME=second"}, false, L"", L"second", L""},
        OwnKeysCase{"EmptyValueIsStored", {L";CVUSER_PWD=old", L";CVUSER_PWD="}, false, L"", L"", L""},
        OwnKeysCase{"ValuesKeptAsWritten", {L"|CVUSER_PWD= p=q;r |CVUSER_NAME=Op"}, false, L"", L"Op", L" p=q;r "},
        OwnKeysCase{"LeadingBlankKeyMatchesNothing", {L";CVUSER_NAME=keep", L"; CVUSER_NAME=other"},
                    false, L"", L"keep", L""},
        OwnKeysCase{"KeyPrefixOrExtensionMatchesNothing",
                    {L";CVUSER_NAMEX=1;XCVUSER_NAME=2;CVUSER_NAM=3;CVUSER_NAME"}, false, L"", L"", L""},
        OwnKeysCase{"SecondDeclareKeepsFieldsItDoesNotName",
                    {L";FORCE_CONFIGURE=YES;CVUSER_DOMAIN=D;CVUSER_PWD=P", L";CVUSER_NAME=N;FILESYSTEM=STANDARD"},
                    true, L"D", L"N", L"P"},
        OwnKeysCase{"DeclarationWithoutAccountRecords", {L";CVUSER_NAME=u", L";FILESYSTEM=STANDARD;NOTE=x"},
                    false, L"", L"u", L""},
        OwnKeysCase{"WorkedExample",
                    {L";FORCE_CONFIGURE=YES;;CVUSER_DOMAIN=CORP;CVUSER_NAME=operator;FILESYSTEM=STANDARD;NOTE=a=b;"},
                    true, L"CORP", L"operator", L""},
        // Only the text before the first NUL counts.
        OwnKeysCase{"ShorterThanTwoBeforeNul", {std::wstring(L";\0;FORCE_CONFIGURE=YES", 22)}, false, L"", L"", L""},
        OwnKeysCase{"RecordsAfterNulIgnored", {std::wstring(L";CVUSER_NAME=a\0;CVUSER_NAME=b", 29)},
                    false, L"", L"a", L""},
        OwnKeysCase{"EmptyDeclaration", {L"", L";"}, false, L"", L"", L""}),
    caseName);

// The declaration is taken as written: a later text must not be read from a
// buffer changed by an earlier split, and the message is not declare's to write.
TEST(Declare, LeavesTheDeclarationAndTheMessageUnchanged) {
    // The texts range from no separator at all to L"=A=B=C=D", where "=" is itself the separator,
    // and end with a full declaration. Splitting writes NULs into its buffer, so a split done
    // directly on the caller's string would show up here.
    const std::vector<std::wstring> declarations = {
        L"", L";", L";;", L";A;B=C;", L"=A=B=C=D",
        L";FORCE_CONFIGURE=YES;;CVUSER_DOMAIN=CORP;CVUSER_NAME=operator;FILESYSTEM=STANDARD;NOTE=a=b;"};
    for (const std::wstring& original : declarations) {
        // Widening is undone character by character for the trace, which is enough because the
        // texts are plain ASCII.
        SCOPED_TRACE(std::string(original.begin(), original.end()));
        ClientConfiguration configuration;
        // The call gets a copy, so that the original remains for the comparison.
        std::wstring declaration = original;
        // The message starts with text in it, so clearing it and appending to it would both be
        // noticed.
        std::wstring message = L"earlier line\n";
        EXPECT_EQ(configuration.declare(declaration, message), 0);
        EXPECT_EQ(declaration, original);
        EXPECT_EQ(message, L"earlier line\n");
    }
}

struct AgentKeyCase : NamedCase {
    std::wstring declaration;
    bool enabled;
};

class DeclareFileSystemKey : public ::testing::TestWithParam<AgentKeyCase> {};

// The check relies on the file-system agent standing first in getApplications(); if that order
// changes, index 0 has to change with it.
TEST_P(DeclareFileSystemKey, EnablesTheFileSystemAgentOnlyForItsRecord) {
    ClientConfiguration configuration;
    std::wstring message;
    EXPECT_EQ(configuration.declare(GetParam().declaration, message), 0);
    EXPECT_EQ(configuration.getApplications()[0]->appEnabled, GetParam().enabled);
}

// In L"FILESYSTEM=STANDARD" the "F" is taken as the separator, which leaves the key ILESYSTEM, so
// nothing is enabled. In L",A=1;FILESYSTEM=STANDARD" only a comma separates, so the single pair is
// A with the value "1;FILESYSTEM=STANDARD".
INSTANTIATE_TEST_SUITE_P(
    Records, DeclareFileSystemKey,
    ::testing::Values(AgentKeyCase{"Semicolon", L";FILESYSTEM=STANDARD", true},
                      AgentKeyCase{"Comma", L",FILESYSTEM=STANDARD", true},
                      AgentKeyCase{"EqualsSeparator", L"=FILESYSTEM=STANDARD", true},
                      AgentKeyCase{"AfterRecordWithoutEquals", L";A;FILESYSTEM=STANDARD", true},
                      AgentKeyCase{"AmongOwnKeys", L";FORCE_CONFIGURE=YES;FILESYSTEM=STANDARD;CVUSER_NAME=x", true},
                      // The first character is the separator, never part of a key.
                      AgentKeyCase{"NoSeparator", L"FILESYSTEM=STANDARD", false},
                      AgentKeyCase{"OtherSeparatorInside", L",A=1;FILESYSTEM=STANDARD", false},
                      AgentKeyCase{"KeyWithoutValue", L";FILESYSTEM", false},
                      AgentKeyCase{"LowerCaseValue", L";FILESYSTEM=standard", false},
                      AgentKeyCase{"Nothing", L";", false}),
    caseName);

}  // namespace
}  // namespace cvclientcfg::test
