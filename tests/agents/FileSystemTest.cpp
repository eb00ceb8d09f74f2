// The file-system agent, driven directly as a caller of the exported classes
// would: what it adds to its base class and what it overrides (the base
// class's own operations and defaults are tested in SupportedAppTest).
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "CSetUser.h"
#include "ClientConfiguration.h"
#include "FileSystem.h"
#include "NamedCases.h"
#include "Pairs.h"

namespace cvclientcfg::test {
namespace {

static_assert(!std::is_copy_constructible_v<FileSystem> && !std::is_copy_assignable_v<FileSystem>,
              "agents are not copyable");
static_assert(std::is_base_of_v<SupportedApp, FileSystem>);

TEST(FileSystemTables, HoldTheTwoVersionsInOrder) {
    // The index is the version number and pairs the two tables: version 1 is WINDOWS in one and
    // FSWINDOWS in the other. EXPECT_STREQ compares the text, not the pointers.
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
    // The version flags and appEnabled are separate state: version 0 is on from construction, so
    // getUIDs lists FSSTANDARD even while the agent as a whole is not enabled.
    EXPECT_TRUE(agent.isEnabled(0));
    EXPECT_FALSE(agent.isEnabled(1));
    EXPECT_EQ(agent.getUIDs(), L"FSSTANDARD");
    EXPECT_EQ(agent.getConfigurationMessage(), L"File System: Not enabled");
    // The nugget follows appEnabled first. It reads NONE here although version 0 is enabled.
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
    // Enabled with isWindows still false gives UNIX. The nugget does not look at the version
    // flags, which are the same as before discover.
    EXPECT_EQ(agent.getNugget(), L"FILESYSTEM=UNIX");
    EXPECT_FALSE(agent.isCorvaneLoginRequired());
    // A second discover reports success again and leaves the agent enabled, so the call does not
    // toggle anything.
    EXPECT_EQ(agent.discover(), 0UL);
    EXPECT_TRUE(agent.appEnabled);
}

TEST(FileSystemAgent, NuggetNamesWindowsOnlyWhenEnabled) {
    FileSystem agent;
    // isWindows is set by hand to separate the two inputs of the nugget: alone it changes nothing,
    // and once discover has set appEnabled it decides between WINDOWS and UNIX.
    agent.isWindows = true;
    EXPECT_EQ(agent.getNugget(), L"FILESYSTEM=NONE");
    agent.discover();
    EXPECT_EQ(agent.getNugget(), L"FILESYSTEM=WINDOWS");
    agent.isWindows = false;
    EXPECT_EQ(agent.getNugget(), L"FILESYSTEM=UNIX");
}

// ---- declare with the agent's own key ----------------------------------

struct DeclareCase : NamedCase {
    Pairs pairs;
    // The expected appEnabled after declare on a new agent, which starts out false. A true
    // therefore means that one of the pairs switched it on.
    bool enables;
};

class FileSystemDeclare : public ::testing::TestWithParam<DeclareCase> {};

TEST_P(FileSystemDeclare, EnablesOnlyOnTheExactPairAndTouchesNothingElse) {
    const DeclareCase& c = GetParam();
    FileSystem agent;
    // The temporary OwnedPairs lives until the end of the full expression, so whatever list()
    // hands out can be used for the whole declare call.
    EXPECT_EQ(agent.declare(OwnedPairs(c.pairs).list()), 0UL);
    EXPECT_EQ(agent.appEnabled, c.enables);
    // These hold for the enabling cases too: this declare can change appEnabled but selects no
    // version and leaves the GRT flag alone.
    EXPECT_TRUE(agent.isEnabled(0));
    EXPECT_FALSE(agent.isEnabled(1));
    EXPECT_TRUE(agent.noGRT);
    EXPECT_EQ(agent.getUIDs(), L"FSSTANDARD");
}

// An agent that discover enabled stays enabled, whatever the pairs say.
TEST_P(FileSystemDeclare, NeverDisablesADiscoveredAgent) {
    FileSystem agent;
    agent.discover();
    EXPECT_EQ(agent.declare(OwnedPairs(GetParam().pairs).list()), 0UL);
    EXPECT_TRUE(agent.appEnabled);
}

// Only the key FILESYSTEM with the value STANDARD enables, compared without trimming or case
// folding. WindowsThenStandard shows that a pair with the right key and another value does not end
// the search: the first pair is passed over and the second enables. The last case swaps key and
// value to show that each is compared in its own place.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileSystemDeclare,
    ::testing::Values(
        DeclareCase{"NoPairs", {}, false},
        DeclareCase{"Standard", {{L"FILESYSTEM", L"STANDARD"}}, true},
        DeclareCase{"WindowsThenStandard", {{L"FILESYSTEM", L"WINDOWS"}, {L"FILESYSTEM", L"STANDARD"}}, true},
        DeclareCase{"StandardAmongOtherKeys",
                    {{L"CVUSER_NAME", L"operator"}, {L"FILESYSTEM", L"STANDARD"}, {L"X", L"Y"}}, true},
        DeclareCase{"LowerCaseValue", {{L"FILESYSTEM", L"standard"}}, false},
        DeclareCase{"TrailingBlankInValue", {{L"FILESYSTEM", L"STANDARD "}}, false},
        DeclareCase{"LeadingBlankInValue", {{L"FILESYSTEM", L" STANDARD"}}, false},
        DeclareCase{"LowerCaseKey", {{L"filesystem", L"STANDARD"}}, false},
        DeclareCase{"TrailingBlankInKey", {{L"FILESYSTEM ", L"STANDARD"}}, false},
        DeclareCase{"EmptyValue", {{L"FILESYSTEM", L""}}, false},
        DeclareCase{"WindowsOnly", {{L"FILESYSTEM", L"WINDOWS"}}, false},
        DeclareCase{"UidKeyIsNotTheAgentsKey", {{L"FILESYSTEM_UID", L"FSWINDOWS"}}, false},
        DeclareCase{"GrtKeyIsNotTheAgentsKey", {{L"FILESYSTEM_GRT", L"YES"}}, false},
        DeclareCase{"OtherKeysOnly", {{L"FORCE_CONFIGURE", L"YES"}, {L"STANDARD", L"FILESYSTEM"}}, false}),
    caseName);

// The overrides do not hide the base's named declare and group walk: both
// stay callable on the file-system agent and act on its tables.
TEST(FileSystemAgent, BaseOverloadsStayReachable) {
    FileSystem agent;
    AgentName name(L"FILESYSTEM");
    // The named declare looks for the given name followed by _UID. FSWINDOWS is entry 1 of the UID
    // table, so version 1 joins version 0, and getUIDs then lists both, separated by a newline.
    const OwnedPairs pairs{{L"FILESYSTEM_UID", L"FSWINDOWS"}};
    EXPECT_EQ(agent.declare(name.get(), pairs.list()), 0UL);
    EXPECT_TRUE(agent.appEnabled);
    EXPECT_EQ(agent.getUIDs(), L"FSSTANDARD\nFSWINDOWS");

    searchGroups groups;
    // Both versions are enabled by now, so the walk has versions to collect for. The empty result
    // means that the agent contributes no groups, not that the walk skipped it.
    agent.getUserGroups(groups);
    EXPECT_TRUE(groups.getEntries().empty());
}

}  // namespace
}  // namespace cvclientcfg::test
