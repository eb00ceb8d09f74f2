// The base of every agent, through small test agents: what a subclass
// inherits and what the non-virtual operations do with its tables.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "CSetUser.h"
#include "ClientConfiguration.h"
#include "FileSystem.h"
#include "NamedCases.h"
#include "Pairs.h"
#include "StubAgent.h"
#include "SupportedApp.h"

namespace cvclientcfg::test {
namespace {

static_assert(std::is_abstract_v<SupportedApp>);
static_assert(std::has_virtual_destructor_v<SupportedApp>);
static_assert(!std::is_copy_constructible_v<SupportedApp> && !std::is_copy_assignable_v<SupportedApp>);

// An agent on the file-system tables whose declare hands its pairs to the
// named declare, as an agent with versions chosen by UID would. Like the
// file-system agent it starts with version 0 enabled.
class ForwardingAgent : public StubAgent {
public:
    ForwardingAgent() : StubAgent(FileSystemUIDs, 2, FileSystemVIDs, 2) { versionEnabled[0] = true; }
    // The one-argument override hides the base's two-argument declare by C++ name lookup, so the
    // call must be qualified with SupportedApp to reach it.
    unsigned long declare(KVPList pairs) override { return SupportedApp::declare(name_.get(), std::move(pairs)); }

private:
    // A member, so that the name passed to the base stays alive for every declare call made on
    // this agent.
    AgentName name_{L"FILESYSTEM"};
};

// Records which versions the group walk asks about and for which it collects.
class VersionRecordingAgent : public StubAgent {
public:
    VersionRecordingAgent() : StubAgent({L"U0", L"U1", L"U2", L"U3"}, {L"V0", L"V1", L"V2", L"V3"}) {}
    // Logs the question and then gives the base's own answer, so recording does not alter which
    // versions the walk collects for. Direct calls from a test are logged as well.
    bool isEnabled(int version) override {
        asked.push_back(version);
        return SupportedApp::isEnabled(version);
    }
    // Does not call the base. The version number goes into the group name, so the order of the
    // entries in the list shows the order of the calls.
    void getUserGroups(int version, searchGroups& groups) override {
        collected.push_back(version);
        groups.addString(L"group-of-" + std::to_wstring(version));
    }
    using StubAgent::getUserGroups;

    std::vector<int> asked;
    std::vector<int> collected;
};

TEST(SupportedAppConstruction, StoresTheTablesAndClearsEveryFlag) {
    // The second length is not used: both tables hold the first one's count.
    StubAgent agent(FileSystemUIDs, 2, FileSystemVIDs, 99);
    // Pointer comparison: the agent refers to the caller's tables and makes no copy, so the tables
    // must outlive it.
    EXPECT_EQ(agent.UIDs, FileSystemUIDs);
    EXPECT_EQ(agent.VIDs, FileSystemVIDs);
    EXPECT_EQ(agent.versionCount, 2);
    // An assertion rather than an expectation, because the checks that follow depend on the flags
    // having been allocated.
    ASSERT_NE(agent.versionEnabled, nullptr);
    EXPECT_FALSE(agent.isEnabled(0));
    EXPECT_FALSE(agent.isEnabled(1));
    EXPECT_FALSE(agent.appEnabled);
    EXPECT_TRUE(agent.noGRT);
    // With no version enabled the selection is reported as -1, and its name as a null pointer
    // rather than empty text.
    EXPECT_EQ(agent.getSelectedVersion(), -1);
    EXPECT_EQ(agent.getSelectedVersionStr(), nullptr);
    EXPECT_EQ(agent.getUIDs(), L"");
}

TEST(SupportedAppConstruction, AnAgentWithoutVersionsHasNoFlagsAndSelectsNothing) {
    StubAgent agent(nullptr, 0, nullptr, 0);
    EXPECT_EQ(agent.versionEnabled, nullptr);
    EXPECT_EQ(agent.getSelectedVersion(), -1);
    EXPECT_EQ(agent.getSelectedVersionStr(), nullptr);
    EXPECT_EQ(agent.getUIDs(), L"");
    EXPECT_FALSE(agent.isEnabled(0));
    // Version 0 is already past the end of an empty table. The call must be ignored without
    // touching the flags, since versionEnabled is null here.
    agent.setSelectedVersion(0);
    EXPECT_EQ(agent.getSelectedVersion(), -1);
    // Starts at a value that no table can have, so the 0 checked below proves that getAllVIDs
    // wrote the count even though it returned null.
    int count = -1;
    EXPECT_EQ(agent.getAllVIDs(count), nullptr);
    EXPECT_EQ(count, 0);
    AgentName name(L"NONE");
    // The key does match the agent's name, so the pair is looked up. With no table entry to equal
    // "x", nothing is enabled, and appEnabled stays false as well.
    const OwnedPairs pairs{{L"NONE_UID", L"x"}};
    EXPECT_EQ(agent.declare(name.get(), pairs.list()), 0UL);
    EXPECT_FALSE(agent.appEnabled);
}

TEST(SupportedAppDefaults, LoginFollowsAppEnabledAndChecksTouchNothing) {
    StubAgent agent(FileSystemUIDs, 2, FileSystemVIDs, 2);
    EXPECT_FALSE(agent.isCorvaneLoginRequired());
    agent.appEnabled = true;
    EXPECT_TRUE(agent.isCorvaneLoginRequired());

    const UserAccount account;
    CSetUser check(&account);
    // Text is put in beforehand so that the check after both calls would catch clearing or
    // overwriting as well as appending.
    std::wstring message = L"kept\n";
    EXPECT_EQ(agent.preconfigureCheck(check, true, message), 0UL);
    EXPECT_EQ(agent.configure(message), 0UL);
    EXPECT_EQ(message, L"kept\n");
}

TEST(SupportedAppIsEnabled, IsFalseOutsideTheTable) {
    StubAgent agent(FileSystemUIDs, 2, FileSystemVIDs, 2);
    // Every flag is set first, so a false answer below can come only from the range check and not
    // from a cleared flag.
    agent.versionEnabled[0] = true;
    agent.versionEnabled[1] = true;
    EXPECT_TRUE(agent.isEnabled(0));
    EXPECT_TRUE(agent.isEnabled(1));
    // With two versions the valid range is 0 to 1: -1 and 2 are the nearest values outside it, and
    // the int limits cover the extremes.
    for (const int version : {-1, 2, INT_MAX, INT_MIN}) {
        EXPECT_FALSE(agent.isEnabled(version)) << version;
    }
}

// ---- the named declare -------------------------------------------------

struct NamedDeclareCase : NamedCase {
    Pairs pairs;
    // The flags expected after declare, not the ones it starts from. Version 0 is true in each
    // case because ForwardingAgent enables it on construction and declare clears no version.
    bool version0;
    bool version1;
    // Becomes true when a UID pair matches a table entry, even one whose version was enabled
    // already. A GRT pair alone does not set it.
    bool appEnabled;
    // True is the starting value. Only a last GRT pair whose value is exactly YES leaves it false.
    bool noGRT;
};

class NamedDeclare : public ::testing::TestWithParam<NamedDeclareCase> {};

TEST_P(NamedDeclare, EnablesVersionsByUidAndSetsNoGrtByTheLastGrtPair) {
    const NamedDeclareCase& c = GetParam();
    ForwardingAgent agent;
    EXPECT_EQ(agent.declare(OwnedPairs(c.pairs).list()), 0UL);
    EXPECT_EQ(agent.isEnabled(0), c.version0);
    EXPECT_EQ(agent.isEnabled(1), c.version1);
    EXPECT_EQ(agent.appEnabled, c.appEnabled);
    EXPECT_EQ(agent.noGRT, c.noGRT);
}

// Each case starts with version 0 on, appEnabled false and noGRT true. In
// LastGrtPairInLowerCaseWins, YES first turns noGRT false, then yes, not being an exact YES, turns
// it back to true. EveryPairIsExamined puts the UID pair last, after a GRT pair and an unrelated
// one, so stopping at the first match would miss it.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamedDeclare,
    ::testing::Values(
        NamedDeclareCase{"NoPairs", {}, true, false, false, true},
        NamedDeclareCase{"WindowsUidAddsAVersion", {{L"FILESYSTEM_UID", L"FSWINDOWS"}}, true, true, true, true},
        NamedDeclareCase{"EnabledVersionsUidEnablesTheAgent",
                         {{L"FILESYSTEM_UID", L"FSSTANDARD"}}, true, false, true, true},
        NamedDeclareCase{"UnknownUid", {{L"FILESYSTEM_UID", L"FSOTHER"}}, true, false, false, true},
        NamedDeclareCase{"UidInOtherCase", {{L"FILESYSTEM_UID", L"fswindows"}}, true, false, false, true},
        NamedDeclareCase{"VidIsNoUid", {{L"FILESYSTEM_UID", L"WINDOWS"}}, true, false, false, true},
        NamedDeclareCase{"UidKeyInOtherCase", {{L"filesystem_UID", L"FSWINDOWS"}}, true, false, false, true},
        NamedDeclareCase{"AgentKeyIsNotTheUidKey", {{L"FILESYSTEM", L"STANDARD"}}, true, false, false, true},
        NamedDeclareCase{"GrtYes", {{L"FILESYSTEM_GRT", L"YES"}}, true, false, false, false},
        NamedDeclareCase{"LastGrtPairInLowerCaseWins",
                         {{L"FILESYSTEM_GRT", L"YES"}, {L"FILESYSTEM_GRT", L"yes"}}, true, false, false, true},
        NamedDeclareCase{"LastGrtPairEmptyWins",
                         {{L"FILESYSTEM_GRT", L"YES"}, {L"FILESYSTEM_GRT", L""}}, true, false, false, true},
        NamedDeclareCase{"LastGrtPairYesWins",
                         {{L"FILESYSTEM_GRT", L"NO"}, {L"FILESYSTEM_GRT", L"YES"}}, true, false, false, false},
        NamedDeclareCase{"EveryPairIsExamined",
                         {{L"FILESYSTEM_GRT", L"YES"}, {L"OTHER", L"1"}, {L"FILESYSTEM_UID", L"FSWINDOWS"}},
                         true, true, true, false}),
    caseName);

TEST(NamedDeclare, WindowsUidLeavesBothVersionsSelectedInOrder) {
    ForwardingAgent agent;
    agent.declare(OwnedPairs{{L"FILESYSTEM_UID", L"FSWINDOWS"}}.list());
    // Two versions are enabled, and the selection is the higher index: 1, not the 0 that was on
    // from construction.
    EXPECT_EQ(agent.getSelectedVersion(), 1);
    EXPECT_EQ(agent.getSelectedVersionStr(), FileSystemVIDs[1]);
    EXPECT_EQ(agent.getUIDs(), L"FSSTANDARD\nFSWINDOWS");
}

TEST(NamedDeclare, SeveralUidPairsEnableSeveralVersionsAndNeverClearOne) {
    StubAgent agent(FileSystemUIDs, 2, FileSystemVIDs, 2);
    AgentName name(L"FILESYSTEM");
    // The pairs come in the reverse of table order, yet the UID list below follows the table,
    // since enabling only sets flags.
    const OwnedPairs pairs{{L"FILESYSTEM_UID", L"FSWINDOWS"}, {L"FILESYSTEM_UID", L"FSSTANDARD"}};
    agent.declare(name.get(), pairs.list());
    EXPECT_EQ(agent.getUIDs(), L"FSSTANDARD\nFSWINDOWS");
    // A UID that is not in the table leaves earlier choices standing: declarations add up over
    // calls, and none of them resets the flags first.
    agent.declare(name.get(), OwnedPairs{{L"FILESYSTEM_UID", L"FSOTHER"}}.list());
    EXPECT_TRUE(agent.isEnabled(0));
    EXPECT_TRUE(agent.isEnabled(1));
}

TEST(NamedDeclare, EnablesOnlyTheFirstEqualEntryOfTheTable) {
    StubAgent agent({L"SAME", L"SAME"}, {L"V0", L"V1"});
    AgentName name(L"DUP");
    // The lookup stops at index 0, the first entry equal to SAME, so the duplicate at index 1 can
    // never be enabled by UID.
    const OwnedPairs pairs{{L"DUP_UID", L"SAME"}};
    agent.declare(name.get(), pairs.list());
    EXPECT_TRUE(agent.isEnabled(0));
    EXPECT_FALSE(agent.isEnabled(1));
}

TEST(NamedDeclare, BuildsItsKeysFromTheGivenName) {
    StubAgent agent(FileSystemUIDs, 2, FileSystemVIDs, 2);
    AgentName name(L"SQL");
    // The tables hold FSWINDOWS, but the key belongs to another name. The agent listens to SQL_UID
    // and SQL_GRT only, because the name is given per call and not taken from its tables.
    agent.declare(name.get(), OwnedPairs{{L"FILESYSTEM_UID", L"FSWINDOWS"}}.list());
    EXPECT_FALSE(agent.appEnabled);
    const OwnedPairs own{{L"SQL_UID", L"FSWINDOWS"}, {L"SQL_GRT", L"YES"}};
    agent.declare(name.get(), own.list());
    EXPECT_TRUE(agent.appEnabled);
    EXPECT_TRUE(agent.isEnabled(1));
    EXPECT_FALSE(agent.noGRT);
}

// ---- selecting, listing ------------------------------------------------

TEST(SelectedVersion, IsTheHighestEnabledOne) {
    VersionRecordingAgent agent;
    // Versions 0 and 2 of four are enabled, leaving a gap at 1. The selection is the highest set
    // flag, 2, and the UID list skips the gap.
    agent.versionEnabled[0] = true;
    agent.versionEnabled[2] = true;
    EXPECT_EQ(agent.getSelectedVersion(), 2);
    EXPECT_EQ(agent.getSelectedVersionStr(), agent.VIDs[2]);
    EXPECT_EQ(agent.getUIDs(), L"U0\nU2");
    // Selecting replaces rather than adds: the flags for 0 and 2 are cleared, and only U3 remains
    // in the list.
    agent.setSelectedVersion(3);
    EXPECT_EQ(agent.getUIDs(), L"U3");
    EXPECT_EQ(agent.getSelectedVersionStr(), agent.VIDs[3]);
}

struct SelectCase : NamedCase {
    int version;
    // The expected getUIDs text after the selection; empty when the given version lies outside the
    // table.
    const wchar_t* uids;
    int selected;
    // The address is kept so that the table entry is read while the test runs, not when the list
    // of cases is built.
    wchar_t* const* selectedVid;  // address of the table entry, or null
};

class SelectVersion : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectVersion, LeavesAtMostTheGivenVersionEnabledAndAppEnabledAsItWas) {
    const SelectCase& c = GetParam();
    // Both starting values are tried because either alone would hide a fault: starting from false
    // could not show that selecting clears appEnabled, and starting from true could not show that
    // it sets it.
    for (const bool inUse : {false, true}) {
        SCOPED_TRACE(inUse ? "agent in use" : "agent not in use");
        StubAgent agent(FileSystemUIDs, 2, FileSystemVIDs, 2);
        agent.appEnabled = inUse;
        // Both flags are on beforehand, so each case has at least one flag that the selection must
        // clear.
        agent.versionEnabled[0] = true;
        agent.versionEnabled[1] = true;

        agent.setSelectedVersion(c.version);
        EXPECT_EQ(agent.getUIDs(), c.uids);
        EXPECT_EQ(agent.getSelectedVersion(), c.selected);
        // The pointers are compared, so the result must be the table's own entry and not a copy
        // with equal text.
        EXPECT_EQ(agent.getSelectedVersionStr(), c.selectedVid ? *c.selectedVid : nullptr);
        EXPECT_EQ(agent.isEnabled(0), c.selected == 0);
        EXPECT_EQ(agent.isEnabled(1), c.selected == 1);
        EXPECT_EQ(agent.appEnabled, inUse);
    }
}

// A version outside the table is not ignored: it clears both flags, which leaves an empty UID list
// and a selection of -1. That makes such a value a way to deselect everything.
INSTANTIATE_TEST_SUITE_P(Versions, SelectVersion,
                         ::testing::Values(SelectCase{"Version0", 0, L"FSSTANDARD", 0, &FileSystemVIDs[0]},
                                           SelectCase{"Version1", 1, L"FSWINDOWS", 1, &FileSystemVIDs[1]},
                                           SelectCase{"PastTheTable", 2, L"", -1, nullptr},
                                           SelectCase{"MinusOne", -1, L"", -1, nullptr},
                                           SelectCase{"IntMax", INT_MAX, L"", -1, nullptr},
                                           SelectCase{"IntMin", INT_MIN, L"", -1, nullptr}),
                         caseName);

TEST(AllVids, IsTheTableItselfWithItsCount) {
    VersionRecordingAgent agent;
    int count = 0;
    wchar_t** vids = agent.getAllVIDs(count);
    // Comparing pointers shows that the caller receives the agent's own table, so a write through
    // the result would change the agent.
    EXPECT_EQ(vids, agent.VIDs);
    EXPECT_EQ(count, 4);
}

// ---- the group walk ----------------------------------------------------

TEST(UserGroupWalk, AsksEveryVersionAndCollectsEnabledOnesInAscendingOrder) {
    VersionRecordingAgent agent;
    // The flags are set in the order 3, 0, 2, so the ascending order checked below must come from
    // the walk itself. appEnabled is not set, which shows that the walk depends on the version
    // flags alone.
    agent.versionEnabled[3] = true;
    agent.versionEnabled[0] = true;
    agent.versionEnabled[2] = true;
    searchGroups groups;
    agent.getUserGroups(groups);
    // Version 1 is asked about although it is off, and it is missing from the collected list on
    // the next line.
    EXPECT_EQ(agent.asked, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(agent.collected, (std::vector<int>{0, 2, 3}));
    // Stops the test if the count is wrong, because the indexed reads below would otherwise run
    // past the end.
    ASSERT_EQ(groups.getEntries().size(), 3U);
    EXPECT_EQ(groups.getEntries()[0].name, L"group-of-0");
    EXPECT_EQ(groups.getEntries()[1].name, L"group-of-2");
    EXPECT_EQ(groups.getEntries()[2].name, L"group-of-3");
}

TEST(SupportedAppDefaults, GetUserGroupsOfAVersionAddsNoGroup) {
    StubAgent agent(FileSystemUIDs, 2, FileSystemVIDs, 2);
    agent.versionEnabled[0] = true;
    agent.versionEnabled[1] = true;
    searchGroups groups;
    // An entry is present beforehand so that the test also notices a default that clears the list
    // or marks its entries as found.
    groups.addString(L"Existing");
    agent.getUserGroups(groups);
    // The per-version form is called directly as well, to cover it apart from the walk over all
    // versions.
    agent.getUserGroups(0, groups);
    agent.getUserGroups(1, groups);
    ASSERT_EQ(groups.getEntries().size(), 1U);
    EXPECT_EQ(groups.getEntries()[0].name, L"Existing");
    EXPECT_FALSE(groups.getEntries()[0].found);
}

TEST(UserGroupWalk, CollectsNothingWhenNoVersionIsEnabled) {
    VersionRecordingAgent agent;
    searchGroups groups;
    agent.getUserGroups(groups);
    // All four versions are still asked about, so the empty result comes from their answers and
    // not from a walk that ended early.
    EXPECT_EQ(agent.asked.size(), 4U);
    EXPECT_TRUE(agent.collected.empty());
    EXPECT_TRUE(groups.getEntries().empty());
}

}  // namespace
}  // namespace cvclientcfg::test
