// The file-system agent, driven directly as a caller of the exported classes
// would.
#include <gtest/gtest.h>

#include <climits>
#include <cwchar>
#include <ostream>
#include <string>
#include <type_traits>

#include "CSetUser.h"
#include "ClientConfiguration.h"
#include "FileSystem.h"
#include "OwnedPairs.h"

namespace {

using cvclientcfg_test::AgentName;
using cvclientcfg_test::OwnedPairs;

static_assert(!std::is_copy_constructible_v<FileSystem> && !std::is_copy_assignable_v<FileSystem>,
              "agents are not copyable");
static_assert(std::is_base_of_v<SupportedApp, FileSystem>);

TEST(FileSystemTables, HoldTheTwoVersionsInOrder) {
    EXPECT_STREQ(FileSystemVIDs[0], L"STANDARD");
    EXPECT_STREQ(FileSystemVIDs[1], L"WINDOWS");
    EXPECT_STREQ(FileSystemUIDs[0], L"FSSTANDARD");
    EXPECT_STREQ(FileSystemUIDs[1], L"FSWINDOWS");
}

TEST(FileSystemAgent, NewAgentHasOnlyTheStandardVersionAndIsNotEnabled) {
    FileSystem agent;
    EXPECT_FALSE(agent.appEnabled);
    EXPECT_TRUE(agent.noGRT);
    EXPECT_FALSE(agent.isWindows);
    EXPECT_EQ(agent.UIDs, FileSystemUIDs);
    EXPECT_EQ(agent.VIDs, FileSystemVIDs);
    EXPECT_EQ(agent.versionCount, 2);
    EXPECT_TRUE(agent.isEnabled(0));
    EXPECT_FALSE(agent.isEnabled(1));

    EXPECT_EQ(agent.getUIDs(), L"FSSTANDARD");
    EXPECT_EQ(agent.getSelectedVersion(), 0);
    EXPECT_EQ(agent.getSelectedVersionStr(), FileSystemVIDs[0]);  // the table's own pointer
    int count = -1;
    EXPECT_EQ(agent.getAllVIDs(count), FileSystemVIDs);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(agent.getConfigurationMessage(), L"File System: Not enabled");
    EXPECT_EQ(agent.getNugget(), L"FILESYSTEM=NONE");
    EXPECT_FALSE(agent.isCorvaneLoginRequired());
}

TEST(FileSystemAgent, DiscoverEnablesTheAgentButNoVersion) {
    FileSystem agent;
    EXPECT_EQ(agent.discover(), 0UL);
    EXPECT_TRUE(agent.appEnabled);
    EXPECT_TRUE(agent.isEnabled(0));
    EXPECT_FALSE(agent.isEnabled(1));
    EXPECT_EQ(agent.getUIDs(), L"FSSTANDARD");
    EXPECT_EQ(agent.getConfigurationMessage(), L"File System: None");
    EXPECT_EQ(agent.getNugget(), L"FILESYSTEM=UNIX");
    EXPECT_FALSE(agent.isCorvaneLoginRequired());
    EXPECT_EQ(agent.discover(), 0UL);
    EXPECT_TRUE(agent.appEnabled);
}

TEST(FileSystemAgent, NuggetNamesWindowsOnlyWhenEnabled) {
    FileSystem agent;
    agent.isWindows = true;
    EXPECT_EQ(agent.getNugget(), L"FILESYSTEM=NONE");
    agent.discover();
    EXPECT_EQ(agent.getNugget(), L"FILESYSTEM=WINDOWS");
    agent.isWindows = false;
    EXPECT_EQ(agent.getNugget(), L"FILESYSTEM=UNIX");
}

// ---- declare with the agent's own key ----------------------------------

struct DeclareCase {
    const char* name;
    const OwnedPairs* pairs;
    bool enables;
    friend void PrintTo(const DeclareCase& c, std::ostream* out) { *out << c.name; }
};

const OwnedPairs noPairs{};
const OwnedPairs standard{{L"FILESYSTEM", L"STANDARD"}};
const OwnedPairs windowsThenStandard{{L"FILESYSTEM", L"WINDOWS"}, {L"FILESYSTEM", L"STANDARD"}};
const OwnedPairs standardAmongOthers{{L"CVUSER_NAME", L"operator"}, {L"FILESYSTEM", L"STANDARD"}, {L"X", L"Y"}};
const OwnedPairs lowerCaseValue{{L"FILESYSTEM", L"standard"}};
const OwnedPairs trailingBlankValue{{L"FILESYSTEM", L"STANDARD "}};
const OwnedPairs leadingBlankValue{{L"FILESYSTEM", L" STANDARD"}};
const OwnedPairs lowerCaseKey{{L"filesystem", L"STANDARD"}};
const OwnedPairs trailingBlankKey{{L"FILESYSTEM ", L"STANDARD"}};
const OwnedPairs emptyValue{{L"FILESYSTEM", L""}};
const OwnedPairs windowsOnly{{L"FILESYSTEM", L"WINDOWS"}};
const OwnedPairs uidKey{{L"FILESYSTEM_UID", L"FSWINDOWS"}};
const OwnedPairs grtKey{{L"FILESYSTEM_GRT", L"YES"}};
const OwnedPairs otherKeysOnly{{L"FORCE_CONFIGURE", L"YES"}, {L"STANDARD", L"FILESYSTEM"}};

class FileSystemDeclare : public ::testing::TestWithParam<DeclareCase> {};

TEST_P(FileSystemDeclare, EnablesOnlyOnTheExactPairAndTouchesNothingElse) {
    const DeclareCase& c = GetParam();
    FileSystem agent;
    EXPECT_EQ(agent.declare(c.pairs->list()), 0UL);
    EXPECT_EQ(agent.appEnabled, c.enables);
    EXPECT_TRUE(agent.isEnabled(0));
    EXPECT_FALSE(agent.isEnabled(1));
    EXPECT_TRUE(agent.noGRT);
    EXPECT_EQ(agent.getUIDs(), L"FSSTANDARD");
}

// An agent that discover enabled stays enabled, whatever the pairs say.
TEST_P(FileSystemDeclare, NeverDisablesADiscoveredAgent) {
    FileSystem agent;
    agent.discover();
    EXPECT_EQ(agent.declare(GetParam().pairs->list()), 0UL);
    EXPECT_TRUE(agent.appEnabled);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileSystemDeclare,
    ::testing::Values(DeclareCase{"NoPairs", &noPairs, false}, DeclareCase{"Standard", &standard, true},
                      DeclareCase{"WindowsThenStandard", &windowsThenStandard, true},
                      DeclareCase{"StandardAmongOtherKeys", &standardAmongOthers, true},
                      DeclareCase{"LowerCaseValue", &lowerCaseValue, false},
                      DeclareCase{"TrailingBlankInValue", &trailingBlankValue, false},
                      DeclareCase{"LeadingBlankInValue", &leadingBlankValue, false},
                      DeclareCase{"LowerCaseKey", &lowerCaseKey, false},
                      DeclareCase{"TrailingBlankInKey", &trailingBlankKey, false},
                      DeclareCase{"EmptyValue", &emptyValue, false}, DeclareCase{"WindowsOnly", &windowsOnly, false},
                      DeclareCase{"UidKeyIsNotTheAgentsKey", &uidKey, false},
                      DeclareCase{"GrtKeyIsNotTheAgentsKey", &grtKey, false},
                      DeclareCase{"OtherKeysOnly", &otherKeysOnly, false}),
    [](const ::testing::TestParamInfo<DeclareCase>& info) { return std::string(info.param.name); });

// The base's named declare stays callable on the file-system agent.
TEST(FileSystemAgent, NamedDeclareIsReachableAndEnablesAVersion) {
    FileSystem agent;
    AgentName name(L"FILESYSTEM");
    const OwnedPairs pairs{{L"FILESYSTEM_UID", L"FSWINDOWS"}};
    EXPECT_EQ(agent.declare(name.get(), pairs.list()), 0UL);
    EXPECT_TRUE(agent.appEnabled);
    EXPECT_EQ(agent.getSelectedVersion(), 1);
    EXPECT_EQ(agent.getUIDs(), L"FSSTANDARD\nFSWINDOWS");
}

// ---- selecting a version -----------------------------------------------

struct SelectCase {
    int version;
    const wchar_t* uids;
    int selected;
    wchar_t* const* selectedVid;  // address of the table entry, or null
    friend void PrintTo(const SelectCase& c, std::ostream* out) { *out << "version " << c.version; }
};

class FileSystemSelectVersion : public ::testing::TestWithParam<SelectCase> {};

TEST_P(FileSystemSelectVersion, LeavesAtMostTheGivenVersionEnabled) {
    const SelectCase& c = GetParam();
    for (const bool discovered : {false, true}) {
        SCOPED_TRACE(discovered ? "discovered agent" : "new agent");
        FileSystem agent;
        if (discovered) {
            agent.discover();
        }
        AgentName name(L"FILESYSTEM");
        const OwnedPairs both{{L"FILESYSTEM_UID", L"FSWINDOWS"}};
        agent.declare(name.get(), both.list());  // both versions enabled before

        agent.setSelectedVersion(c.version);
        EXPECT_EQ(agent.getUIDs(), c.uids);
        EXPECT_EQ(agent.getSelectedVersion(), c.selected);
        EXPECT_EQ(agent.getSelectedVersionStr(), c.selectedVid ? *c.selectedVid : nullptr);
        EXPECT_EQ(agent.isEnabled(0), c.selected == 0);
        EXPECT_EQ(agent.isEnabled(1), c.selected == 1);
        EXPECT_TRUE(agent.appEnabled);  // the named declare set it; selecting keeps it
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, FileSystemSelectVersion,
                         ::testing::Values(SelectCase{0, L"FSSTANDARD", 0, &FileSystemVIDs[0]},
                                           SelectCase{1, L"FSWINDOWS", 1, &FileSystemVIDs[1]},
                                           SelectCase{2, L"", -1, nullptr}, SelectCase{-1, L"", -1, nullptr},
                                           SelectCase{INT_MAX, L"", -1, nullptr},
                                           SelectCase{INT_MIN, L"", -1, nullptr}));

TEST(FileSystemAgent, SelectingAVersionLeavesAppEnabledAsItWas) {
    FileSystem agent;
    agent.setSelectedVersion(1);
    EXPECT_FALSE(agent.appEnabled);
    agent.discover();
    agent.setSelectedVersion(-1);
    EXPECT_TRUE(agent.appEnabled);
}

TEST(FileSystemAgent, IsEnabledOutsideTheTableIsFalse) {
    FileSystem agent;
    agent.setSelectedVersion(1);
    for (const int version : {-1, 2, 3, INT_MAX, INT_MIN}) {
        EXPECT_FALSE(agent.isEnabled(version)) << version;
    }
}

// ---- the operations the agent inherits ---------------------------------

TEST(FileSystemAgent, InheritedChecksTouchNothing) {
    FileSystem agent;
    agent.discover();
    const UserAccount account;
    CSetUser check(&account);
    std::wstring message = L"earlier line\n";
    EXPECT_EQ(agent.preconfigureCheck(check, false, message), 0UL);
    EXPECT_EQ(agent.configure(message), 0UL);
    EXPECT_EQ(message, L"earlier line\n");
}

TEST(FileSystemAgent, GetUserGroupsAddsNoGroupWhateverItsVersions) {
    FileSystem agent;
    AgentName name(L"FILESYSTEM");
    const OwnedPairs both{{L"FILESYSTEM_UID", L"FSWINDOWS"}};
    agent.declare(name.get(), both.list());

    searchGroups groups;
    groups.addString(L"Existing");
    agent.getUserGroups(groups);
    agent.getUserGroups(0, groups);
    agent.getUserGroups(1, groups);
    ASSERT_EQ(groups.getEntries().size(), 1U);
    EXPECT_EQ(groups.getEntries()[0].name, L"Existing");
    EXPECT_FALSE(groups.getEntries()[0].found);
}

}  // namespace
