// The base of every agent, through small test agents: what a subclass
// inherits and what the non-virtual operations do with its tables.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "CSetUser.h"
#include "ClientConfiguration.h"
#include "FileSystem.h"
#include "OwnedPairs.h"
#include "SupportedApp.h"

namespace {

using cvclientcfg_test::AgentName;
using cvclientcfg_test::OwnedPairs;

static_assert(std::is_abstract_v<SupportedApp>);
static_assert(std::has_virtual_destructor_v<SupportedApp>);
static_assert(!std::is_copy_constructible_v<SupportedApp> && !std::is_copy_assignable_v<SupportedApp>);

// An agent with the minimum a subclass must supply.
class MinimalAgent : public SupportedApp {
public:
    MinimalAgent(wchar_t** uids, int uidCount, wchar_t** vids, int vidCount)
        : SupportedApp(uids, uidCount, vids, vidCount) {}
    using SupportedApp::declare;  // the override below would hide the named one
    unsigned long discover() override { return 0; }
    unsigned long declare(KVPList /*pairs*/) override { return 0; }
    std::wstring getConfigurationMessage() override { return L""; }
    std::wstring getNugget() override { return L""; }
};

// An agent on the file-system tables whose declare hands its pairs to the
// named declare, as an agent with versions chosen by UID would. Like the
// file-system agent it starts with version 0 enabled.
class ForwardingAgent : public MinimalAgent {
public:
    ForwardingAgent() : MinimalAgent(FileSystemUIDs, 2, FileSystemVIDs, 2) { versionEnabled[0] = true; }
    unsigned long declare(KVPList pairs) override { return SupportedApp::declare(name_.get(), std::move(pairs)); }

private:
    AgentName name_{L"FILESYSTEM"};
};

// Records which versions the group walk asks about and for which it collects.
class RecordingAgent : public MinimalAgent {
public:
    RecordingAgent() : MinimalAgent(uids_, 4, vids_, 4) {}
    bool isEnabled(int version) override {
        asked.push_back(version);
        return SupportedApp::isEnabled(version);
    }
    void getUserGroups(int version, searchGroups& groups) override {
        collected.push_back(version);
        groups.addString(L"group-of-" + std::to_wstring(version));
    }
    using SupportedApp::getUserGroups;

    std::vector<int> asked;
    std::vector<int> collected;

private:
    std::wstring text_[8] = {L"U0", L"U1", L"U2", L"U3", L"V0", L"V1", L"V2", L"V3"};
    wchar_t* uids_[4] = {text_[0].data(), text_[1].data(), text_[2].data(), text_[3].data()};
    wchar_t* vids_[4] = {text_[4].data(), text_[5].data(), text_[6].data(), text_[7].data()};
};

TEST(SupportedAppConstruction, StoresTheTablesAndClearsEveryFlag) {
    // The second length is not used: both tables hold the first one's count.
    MinimalAgent agent(FileSystemUIDs, 2, FileSystemVIDs, 99);
    EXPECT_EQ(agent.UIDs, FileSystemUIDs);
    EXPECT_EQ(agent.VIDs, FileSystemVIDs);
    EXPECT_EQ(agent.versionCount, 2);
    ASSERT_NE(agent.versionEnabled, nullptr);
    EXPECT_FALSE(agent.isEnabled(0));
    EXPECT_FALSE(agent.isEnabled(1));
    EXPECT_FALSE(agent.appEnabled);
    EXPECT_TRUE(agent.noGRT);
    EXPECT_EQ(agent.getSelectedVersion(), -1);
    EXPECT_EQ(agent.getSelectedVersionStr(), nullptr);
    EXPECT_EQ(agent.getUIDs(), L"");
}

TEST(SupportedAppConstruction, AnAgentWithoutVersionsHasNoFlagsAndSelectsNothing) {
    MinimalAgent agent(nullptr, 0, nullptr, 0);
    EXPECT_EQ(agent.versionEnabled, nullptr);
    EXPECT_EQ(agent.getSelectedVersion(), -1);
    EXPECT_EQ(agent.getSelectedVersionStr(), nullptr);
    EXPECT_EQ(agent.getUIDs(), L"");
    EXPECT_FALSE(agent.isEnabled(0));
    agent.setSelectedVersion(0);
    EXPECT_EQ(agent.getSelectedVersion(), -1);
    int count = -1;
    EXPECT_EQ(agent.getAllVIDs(count), nullptr);
    EXPECT_EQ(count, 0);
    AgentName name(L"NONE");
    const OwnedPairs pairs{{L"NONE_UID", L"x"}};
    EXPECT_EQ(agent.declare(name.get(), pairs.list()), 0UL);
    EXPECT_FALSE(agent.appEnabled);
}

TEST(SupportedAppDefaults, LoginFollowsAppEnabledAndChecksTouchNothing) {
    MinimalAgent agent(FileSystemUIDs, 2, FileSystemVIDs, 2);
    EXPECT_FALSE(agent.isCorvaneLoginRequired());
    agent.appEnabled = true;
    EXPECT_TRUE(agent.isCorvaneLoginRequired());

    const UserAccount account;
    CSetUser check(&account);
    std::wstring message = L"kept\n";
    EXPECT_EQ(agent.preconfigureCheck(check, true, message), 0UL);
    EXPECT_EQ(agent.configure(message), 0UL);
    EXPECT_EQ(message, L"kept\n");
}

TEST(SupportedAppIsEnabled, IsFalseOutsideTheTable) {
    MinimalAgent agent(FileSystemUIDs, 2, FileSystemVIDs, 2);
    agent.versionEnabled[0] = true;
    agent.versionEnabled[1] = true;
    EXPECT_TRUE(agent.isEnabled(0));
    EXPECT_TRUE(agent.isEnabled(1));
    for (const int version : {-1, 2, INT_MAX, INT_MIN}) {
        EXPECT_FALSE(agent.isEnabled(version)) << version;
    }
}

// ---- the named declare -------------------------------------------------

struct NamedDeclareCase {
    const char* name;
    const OwnedPairs* pairs;
    bool version0;
    bool version1;
    bool appEnabled;
    bool noGRT;
    friend void PrintTo(const NamedDeclareCase& c, std::ostream* out) { *out << c.name; }
};

const OwnedPairs none{};
const OwnedPairs windowsUid{{L"FILESYSTEM_UID", L"FSWINDOWS"}};
const OwnedPairs standardUid{{L"FILESYSTEM_UID", L"FSSTANDARD"}};
const OwnedPairs unknownUid{{L"FILESYSTEM_UID", L"FSOTHER"}};
const OwnedPairs lowerCaseUid{{L"FILESYSTEM_UID", L"fswindows"}};
const OwnedPairs vidIsNoUid{{L"FILESYSTEM_UID", L"WINDOWS"}};
const OwnedPairs lowerCaseUidKey{{L"filesystem_UID", L"FSWINDOWS"}};
const OwnedPairs agentKeyOnly{{L"FILESYSTEM", L"STANDARD"}};
const OwnedPairs grtYes{{L"FILESYSTEM_GRT", L"YES"}};
const OwnedPairs grtYesThenLowerCase{{L"FILESYSTEM_GRT", L"YES"}, {L"FILESYSTEM_GRT", L"yes"}};
const OwnedPairs grtYesThenEmpty{{L"FILESYSTEM_GRT", L"YES"}, {L"FILESYSTEM_GRT", L""}};
const OwnedPairs grtNoThenYes{{L"FILESYSTEM_GRT", L"NO"}, {L"FILESYSTEM_GRT", L"YES"}};
const OwnedPairs uidAmongOthers{{L"FILESYSTEM_GRT", L"YES"}, {L"OTHER", L"1"}, {L"FILESYSTEM_UID", L"FSWINDOWS"}};

class NamedDeclare : public ::testing::TestWithParam<NamedDeclareCase> {};

TEST_P(NamedDeclare, EnablesVersionsByUidAndSetsNoGrtByTheLastGrtPair) {
    const NamedDeclareCase& c = GetParam();
    ForwardingAgent agent;
    EXPECT_EQ(agent.declare(c.pairs->list()), 0UL);
    EXPECT_EQ(agent.isEnabled(0), c.version0);
    EXPECT_EQ(agent.isEnabled(1), c.version1);
    EXPECT_EQ(agent.appEnabled, c.appEnabled);
    EXPECT_EQ(agent.noGRT, c.noGRT);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NamedDeclare,
    ::testing::Values(NamedDeclareCase{"NoPairs", &none, true, false, false, true},
                      NamedDeclareCase{"WindowsUidAddsAVersion", &windowsUid, true, true, true, true},
                      NamedDeclareCase{"EnabledVersionsUidEnablesTheAgent", &standardUid, true, false, true, true},
                      NamedDeclareCase{"UnknownUid", &unknownUid, true, false, false, true},
                      NamedDeclareCase{"UidInOtherCase", &lowerCaseUid, true, false, false, true},
                      NamedDeclareCase{"VidIsNoUid", &vidIsNoUid, true, false, false, true},
                      NamedDeclareCase{"UidKeyInOtherCase", &lowerCaseUidKey, true, false, false, true},
                      NamedDeclareCase{"AgentKeyIsNotTheUidKey", &agentKeyOnly, true, false, false, true},
                      NamedDeclareCase{"GrtYes", &grtYes, true, false, false, false},
                      NamedDeclareCase{"LastGrtPairInLowerCaseWins", &grtYesThenLowerCase, true, false, false, true},
                      NamedDeclareCase{"LastGrtPairEmptyWins", &grtYesThenEmpty, true, false, false, true},
                      NamedDeclareCase{"LastGrtPairYesWins", &grtNoThenYes, true, false, false, false},
                      NamedDeclareCase{"EveryPairIsExamined", &uidAmongOthers, true, true, true, false}),
    [](const ::testing::TestParamInfo<NamedDeclareCase>& info) { return std::string(info.param.name); });

TEST(NamedDeclare, WindowsUidLeavesBothVersionsSelectedInOrder) {
    ForwardingAgent agent;
    agent.declare(windowsUid.list());
    EXPECT_EQ(agent.getSelectedVersion(), 1);
    EXPECT_EQ(agent.getSelectedVersionStr(), FileSystemVIDs[1]);
    EXPECT_EQ(agent.getUIDs(), L"FSSTANDARD\nFSWINDOWS");
}

TEST(NamedDeclare, SeveralUidPairsEnableSeveralVersionsAndNeverClearOne) {
    MinimalAgent agent(FileSystemUIDs, 2, FileSystemVIDs, 2);
    AgentName name(L"FILESYSTEM");
    const OwnedPairs pairs{{L"FILESYSTEM_UID", L"FSWINDOWS"}, {L"FILESYSTEM_UID", L"FSSTANDARD"}};
    agent.declare(name.get(), pairs.list());
    EXPECT_EQ(agent.getUIDs(), L"FSSTANDARD\nFSWINDOWS");
    agent.declare(name.get(), unknownUid.list());
    EXPECT_TRUE(agent.isEnabled(0));
    EXPECT_TRUE(agent.isEnabled(1));
}

TEST(NamedDeclare, EnablesOnlyTheFirstEqualEntryOfTheTable) {
    std::wstring text[] = {L"SAME", L"SAME", L"V0", L"V1"};
    wchar_t* uids[] = {text[0].data(), text[1].data()};
    wchar_t* vids[] = {text[2].data(), text[3].data()};
    MinimalAgent agent(uids, 2, vids, 2);
    AgentName name(L"DUP");
    const OwnedPairs pairs{{L"DUP_UID", L"SAME"}};
    agent.declare(name.get(), pairs.list());
    EXPECT_TRUE(agent.isEnabled(0));
    EXPECT_FALSE(agent.isEnabled(1));
}

TEST(NamedDeclare, BuildsItsKeysFromTheGivenName) {
    MinimalAgent agent(FileSystemUIDs, 2, FileSystemVIDs, 2);
    AgentName name(L"SQL");
    agent.declare(name.get(), windowsUid.list());
    EXPECT_FALSE(agent.appEnabled);
    const OwnedPairs own{{L"SQL_UID", L"FSWINDOWS"}, {L"SQL_GRT", L"YES"}};
    agent.declare(name.get(), own.list());
    EXPECT_TRUE(agent.appEnabled);
    EXPECT_TRUE(agent.isEnabled(1));
    EXPECT_FALSE(agent.noGRT);
}

// ---- selecting, listing ------------------------------------------------

TEST(SelectedVersion, IsTheHighestEnabledOne) {
    RecordingAgent agent;
    agent.versionEnabled[0] = true;
    agent.versionEnabled[2] = true;
    EXPECT_EQ(agent.getSelectedVersion(), 2);
    EXPECT_EQ(agent.getSelectedVersionStr(), agent.VIDs[2]);
    EXPECT_EQ(agent.getUIDs(), L"U0\nU2");
    agent.setSelectedVersion(3);
    EXPECT_EQ(agent.getUIDs(), L"U3");
    EXPECT_EQ(agent.getSelectedVersionStr(), agent.VIDs[3]);
}

TEST(AllVids, IsTheTableItselfWithItsCount) {
    RecordingAgent agent;
    int count = 0;
    wchar_t** vids = agent.getAllVIDs(count);
    EXPECT_EQ(vids, agent.VIDs);
    EXPECT_EQ(count, 4);
}

// ---- the group walk ----------------------------------------------------

TEST(UserGroupWalk, AsksEveryVersionAndCollectsEnabledOnesInAscendingOrder) {
    RecordingAgent agent;
    agent.versionEnabled[3] = true;
    agent.versionEnabled[0] = true;
    agent.versionEnabled[2] = true;
    searchGroups groups;
    agent.getUserGroups(groups);
    EXPECT_EQ(agent.asked, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(agent.collected, (std::vector<int>{0, 2, 3}));
    ASSERT_EQ(groups.getEntries().size(), 3U);
    EXPECT_EQ(groups.getEntries()[0].name, L"group-of-0");
    EXPECT_EQ(groups.getEntries()[1].name, L"group-of-2");
    EXPECT_EQ(groups.getEntries()[2].name, L"group-of-3");
}

TEST(UserGroupWalk, CollectsNothingWhenNoVersionIsEnabled) {
    RecordingAgent agent;
    searchGroups groups;
    agent.getUserGroups(groups);
    EXPECT_EQ(agent.asked.size(), 4U);
    EXPECT_TRUE(agent.collected.empty());
    EXPECT_TRUE(groups.getEntries().empty());
}

}  // namespace
