// The login validation over test agents and a test account check: which
// groups are gathered, and when the ones not found are reported.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ClientConfiguration.h"
#include "ConfigurationRun.h"
#include "GroupEntries.h"
#include "NamedCases.h"
#include "TestAgents.h"
#include "cvclientcfg.h"

namespace cvclientcfg::test {
namespace {

// Drives validateLogin with scripted agents and a scripted account check, then looks at the
// returned status, at what the check recorded and at the caller's report list. The agents' groups
// go into one list and the check flags those the account has. The unflagged ones reach the report
// only when the check both answers false and gives the missing-group status; otherwise the report
// must stay as it was.
constexpr unsigned long missingGroup = CVCLIENTCFG_STATUS_MISSING_GROUP;

// Flags the groups it is told the account has, then answers as told.
struct TestAccountCheck {
    TestAccountCheck(bool isValid, unsigned long code, std::vector<std::wstring> groupsOfAccount)
        : valid(isValid), status(code), accountGroups(std::move(groupsOfAccount)) {}

    bool valid;
    unsigned long status;
    std::vector<std::wstring> accountGroups;

    // Stores the incoming code before overwriting it. statusSeen starts at 99, so the 0 expected
    // later shows that the check is handed a cleared code. groupsSeen is copied after the flagging
    // and so holds the found flags too.
    bool validateAccount(unsigned long& code, searchGroups& groups) {
        ++calls;
        statusSeen = code;
        for (const std::wstring& name : accountGroups) {
            groups.checkFor(name);
        }
        groupsSeen = entriesOf(groups);
        code = status;
        return valid;
    }

    int calls = 0;
    unsigned long statusSeen = 99;
    Entries groupsSeen;
};

// Agents a and c are in use; b is not, so its group never counts.
struct Agents {
    VersionGroupsAgent a{true, {{0, {L"G1", L"G2"}}}};
    VersionGroupsAgent b{false, {{0, {L"B1"}}, {1, {L"B2"}}}};
    VersionGroupsAgent c{true, {{1, {L"G2", L"Ops\\*", L"G4"}}}};
    // The list holds pointers into this object, which must outlive the call that walks them.
    cvclientcfg::AgentList list() { return {&a, &b, &c}; }
};

searchGroups prefilledReport() { return groupListOf({L"R1", L"G4", L"R2"}, {L"R1", L"G4"}); }

const Entries prefilled = {{L"R1", true}, {L"G4", true}, {L"R2", false}};

TEST(LoginValidation, GathersTheGroupsOfTheEnabledVersionsOfAgentsInUse) {
    Agents agents;
    TestAccountCheck check{true, 0, {}};
    EXPECT_EQ(cvclientcfg::validateLogin(agents.list(), check, nullptr), 0UL);
    EXPECT_EQ(check.calls, 1);
    EXPECT_EQ(check.statusSeen, 0UL);
    // G2 is asked for by both a and c but appears once, at its first place. No flag is set because
    // this account has no groups.
    EXPECT_EQ(check.groupsSeen, (Entries{{L"G1", false}, {L"G2", false}, {L"Ops\\*", false}, {L"G4", false}}));
}

TEST(LoginValidation, ReportsTheGroupsNotFoundAfterTheReportsOwnEntries) {
    Agents agents;
    // OpsAdmin matches the pattern Ops\*, which leaves G2 and G4 unfound; G4 keeps the true flag
    // it already has in the report.
    TestAccountCheck check{false, missingGroup, {L"G1", L"OpsAdmin"}};
    searchGroups report = prefilledReport();

    EXPECT_EQ(cvclientcfg::validateLogin(agents.list(), check, &report), missingGroup);

    Entries expected = prefilled;
    expected.emplace_back(L"G2", false);  // G1 and Ops\* were found; G4 is held already
    EXPECT_EQ(entriesOf(report), expected);
}

TEST(LoginValidation, AMissingGroupStatusWithoutReportListIsStillReturned) {
    Agents agents;
    TestAccountCheck check{false, missingGroup, {}};
    EXPECT_EQ(cvclientcfg::validateLogin(agents.list(), check, nullptr), missingGroup);
    EXPECT_EQ(check.calls, 1);
}

struct NoReportCase : NamedCase {
    bool valid;
    unsigned long status;
};

class LoginValidationWithoutReport : public ::testing::TestWithParam<NoReportCase> {};

TEST_P(LoginValidationWithoutReport, LeavesTheReportListAndReturnsTheChecksStatus) {
    Agents agents;
    TestAccountCheck check{GetParam().valid, GetParam().status, {L"G1"}};
    searchGroups report = prefilledReport();
    EXPECT_EQ(cvclientcfg::validateLogin(agents.list(), check, &report), GetParam().status);
    EXPECT_EQ(entriesOf(report), prefilled);
}

// Each row misses at least one half of the condition for reporting. InvalidZero shows that a false
// answer with code 0 is passed on as 0.
INSTANTIATE_TEST_SUITE_P(Answers, LoginValidationWithoutReport,
                         ::testing::Values(NoReportCase{"InvalidOtherCode", false, 5},
                                           NoReportCase{"InvalidZero", false, 0},
                                           NoReportCase{"ValidMissingGroupCode", true, missingGroup},
                                           NoReportCase{"Valid", true, 0}),
                         caseName);

TEST(LoginValidation, AgentsNotInUseAddNoGroups) {
    VersionGroupsAgent off{false, {{0, {L"B1"}}}};
    TestAccountCheck check{false, missingGroup, {}};
    searchGroups report;
    // The check is still asked when no group was gathered: the expected status is the one it was
    // given.
    EXPECT_EQ(cvclientcfg::validateLogin({&off}, check, &report), missingGroup);
    EXPECT_TRUE(check.groupsSeen.empty());
    EXPECT_TRUE(report.getEntries().empty());
}

}  // namespace
}  // namespace cvclientcfg::test
