// The configuration object: its agent registry, discovery and the UID list.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "ClientConfiguration.h"
#include "FileSystem.h"
#include "NamedCases.h"
#include "Pairs.h"

namespace cvclientcfg::test {
namespace {

// Pins down how a configuration object owns its file system agent and how the agent's state
// reaches the UID list. Each test builds its own ClientConfiguration and gets at the agent through
// getApplications(), so a change made through that pointer is a change to the object itself and
// shows in a later getUIDs(). Two separate flags matter: discover() sets appEnabled, while the
// list follows versionEnabled. The parameterised part at the end puts a new agent into each state
// by calling it directly, then compares the joined list.
static_assert(!std::is_copy_constructible_v<ClientConfiguration> && !std::is_copy_assignable_v<ClientConfiguration>,
              "the configuration object is never copied");
// A first virtual function, a virtual destructor included, would stop the build here.
static_assert(!std::is_polymorphic_v<ClientConfiguration>);

// The one agent of the library, reached the way every operation reaches it.
FileSystem& fileSystemAgentOf(ClientConfiguration& configuration) {
    // The vector is a local copy, but the pointer in it leads to the agent inside the
    // configuration, so the returned reference outlives the vector and stays good as long as the
    // configuration does.
    const std::vector<SupportedApp*> agents = configuration.getApplications();
    EXPECT_EQ(agents.size(), 1U);
    // EXPECT_EQ lets the test run on after a wrong size; at() then throws on an empty list where
    // [0] would be undefined.
    auto* agent = dynamic_cast<FileSystem*>(agents.at(0));
    EXPECT_NE(agent, nullptr);
    return *agent;
}

TEST(ClientConfiguration, NewObjectHasNoForceFlagAndADisabledAgent) {
    ClientConfiguration configuration;
    EXPECT_FALSE(configuration.isForceConfigure());
    const FileSystem& agent = fileSystemAgentOf(configuration);
    EXPECT_FALSE(agent.appEnabled);
    EXPECT_FALSE(agent.isWindows);
    // Version 0 starts enabled although the agent itself is disabled, which is why a new object
    // already lists FSSTANDARD.
    EXPECT_TRUE(agent.versionEnabled[0]);
    EXPECT_FALSE(agent.versionEnabled[1]);
}

TEST(ClientConfiguration, GetApplicationsGivesSeparateListsOfTheSameMemberAgent) {
    ClientConfiguration configuration;
    std::vector<SupportedApp*> first = configuration.getApplications();
    const std::vector<SupportedApp*> second = configuration.getApplications();
    // ASSERT, not EXPECT: first[0] and second[0] below must not be read from an empty list.
    ASSERT_EQ(first.size(), 1U);
    ASSERT_EQ(second.size(), 1U);
    EXPECT_EQ(first[0], second[0]);
    EXPECT_NE(dynamic_cast<FileSystem*>(first[0]), nullptr);

    // The agent is held by value: its address lies inside the object.
    const auto agentAddress = reinterpret_cast<std::uintptr_t>(dynamic_cast<FileSystem*>(first[0]));
    const auto objectAddress = reinterpret_cast<std::uintptr_t>(&configuration);
    EXPECT_GE(agentAddress, objectAddress);
    // The upper bound is exclusive, as the address just past the object no longer belongs to it.
    // An agent allocated on the heap would fall outside this range.
    EXPECT_LT(agentAddress, objectAddress + sizeof(ClientConfiguration));

    // A list is the caller's own: changing it changes no other list.
    first.clear();
    // The list is back at length 1 but holds null, so a size check alone would miss the change;
    // the last comparison looks at the pointers themselves.
    first.push_back(nullptr);
    EXPECT_EQ(second.size(), 1U);
    EXPECT_EQ(configuration.getApplications(), second);
}

TEST(ClientConfiguration, EachObjectHasAnAgentOfItsOwn) {
    ClientConfiguration one;
    ClientConfiguration other;
    EXPECT_NE(one.getApplications()[0], other.getApplications()[0]);
    one.discover();
    // Version 1 would make this object list FSWINDOWS, so the other one still giving FSSTANDARD
    // shows that no version flag is shared.
    fileSystemAgentOf(one).setSelectedVersion(1);
    EXPECT_FALSE(fileSystemAgentOf(other).appEnabled);
    EXPECT_EQ(other.getUIDs(), L"FSSTANDARD");
}

TEST(ClientConfiguration, DiscoverEnablesTheAgentAndLeavesItsVersions) {
    ClientConfiguration configuration;
    EXPECT_EQ(configuration.discover(), 0);
    // The reference is to the live agent, so the check after the second discover() sees the state
    // that call left.
    const FileSystem& agent = fileSystemAgentOf(configuration);
    EXPECT_TRUE(agent.appEnabled);
    EXPECT_TRUE(agent.versionEnabled[0]);
    EXPECT_FALSE(agent.versionEnabled[1]);
    EXPECT_EQ(configuration.discover(), 0);
    EXPECT_TRUE(agent.appEnabled);
}

TEST(ClientConfiguration, GetUidsDoesNotDiscover) {
    ClientConfiguration configuration;
    EXPECT_EQ(configuration.getUIDs(), L"FSSTANDARD");
    // The call before this one returned a UID while the agent was still disabled: the list neither
    // needs appEnabled nor sets it.
    EXPECT_FALSE(fileSystemAgentOf(configuration).appEnabled);
    configuration.discover();
    EXPECT_EQ(configuration.getUIDs(), L"FSSTANDARD");
}

// ---- the UID list for every state the agent's versions can be in ------

enum class VersionChange { none, discover, select0, select1, select2, selectMinus1, enableBoth, enableBothSelect1 };

struct UidListCase : NamedCase {
    VersionChange change;
    std::wstring expected;
};

// Starts from a new agent, with version 0 enabled. Declaring the FSWINDOWS pair adds version 1 to
// it, whereas setSelectedVersion() replaces whatever was enabled, so the order of the two calls in
// the last case matters.
void apply(VersionChange change, FileSystem& agent) {
    AgentName name(L"FILESYSTEM");
    const OwnedPairs windows{{L"FILESYSTEM_UID", L"FSWINDOWS"}};
    switch (change) {
        case VersionChange::none: break;
        case VersionChange::discover: agent.discover(); break;
        case VersionChange::select0: agent.setSelectedVersion(0); break;
        case VersionChange::select1: agent.setSelectedVersion(1); break;
        case VersionChange::select2: agent.setSelectedVersion(2); break;
        case VersionChange::selectMinus1: agent.setSelectedVersion(-1); break;
        case VersionChange::enableBoth: agent.declare(name.get(), windows.list()); break;
        case VersionChange::enableBothSelect1:
            agent.declare(name.get(), windows.list());
            agent.setSelectedVersion(1);
            break;
    }
}

class UidList : public ::testing::TestWithParam<UidListCase> {};

// The three checks after the comparison don't depend on the expected text, so a wrongly written
// table row with a stray line end fails too. They test for empty first because front() and back()
// are undefined on an empty string.
TEST_P(UidList, JoinsTheEnabledVersionsUidsWithSingleLineEnds) {
    const UidListCase& c = GetParam();
    ClientConfiguration configuration;
    apply(c.change, fileSystemAgentOf(configuration));
    const std::wstring uids = configuration.getUIDs();
    EXPECT_EQ(uids, c.expected);
    EXPECT_TRUE(uids.empty() || uids.front() != L'\n') << "leading line end";
    EXPECT_TRUE(uids.empty() || uids.back() != L'\n') << "trailing line end";
    EXPECT_EQ(uids.find(L"\n\n"), std::wstring::npos) << "empty line";
}

// An index that names no version, 2 or -1, leaves nothing enabled and gives an empty list. With
// both enabled, version 0 comes first, and selecting version 1 afterwards drops FSSTANDARD again.
INSTANTIATE_TEST_SUITE_P(
    States, UidList,
    ::testing::Values(UidListCase{"New", VersionChange::none, L"FSSTANDARD"},
                      UidListCase{"Discovered", VersionChange::discover, L"FSSTANDARD"},
                      UidListCase{"Version0Selected", VersionChange::select0, L"FSSTANDARD"},
                      UidListCase{"Version1Selected", VersionChange::select1, L"FSWINDOWS"},
                      UidListCase{"Version2Selected", VersionChange::select2, L""},
                      UidListCase{"VersionMinus1Selected", VersionChange::selectMinus1, L""},
                      UidListCase{"BothVersionsEnabled", VersionChange::enableBoth, L"FSSTANDARD\nFSWINDOWS"},
                      UidListCase{"BothThenVersion1Selected", VersionChange::enableBothSelect1, L"FSWINDOWS"}),
    caseName);

}  // namespace
}  // namespace cvclientcfg::test
