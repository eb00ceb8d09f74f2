// The pre-check, the configure step and the login question, walked over
// agents whose answers the test sets.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "ClientConfiguration.h"
#include "ConfigurationRun.h"
#include "Accounts.h"
#include "NamedCases.h"
#include "PrecheckWalk.h"
#include "TestAgents.h"
#include "cvclientcfg.h"

namespace cvclientcfg::test {
namespace {

// The warning lines stand in the order the pre-check writes them: domain, name, password. Each
// ends in a newline, so joining them gives the exact message to compare with.
const wchar_t* const domainMissing = L"WARN:CLIENTCFG:CVUSER_DOMAIN_MISSING\n";
const wchar_t* const nameMissing = L"WARN:CLIENTCFG:CVUSER_NAME_MISSING\n";
const wchar_t* const passwordMissing = L"WARN:CLIENTCFG:CVUSER_PWD_MISSING\n";

// An account for which the pre-check writes no warnings, even when an agent requires the login.
const UserAccount filled = filledAccount();

// Named "<first> then <second>".
struct TwoCodes : NamedCase {
    // The codes that the two agents return, in walk order, and the single status the walk is to
    // make of them.
    unsigned long first;
    unsigned long second;
    int expected;
};

class PrecheckStatus : public ::testing::TestWithParam<TwoCodes> {};

// Zeros are ignored, and a 1 never replaces a non-zero code found earlier; otherwise the later
// code wins. So 2 then 1 stays 2, while 5 then 3 gives 3, which shows that the result is not
// simply the largest code.
TEST_P(PrecheckStatus, CombinesTheCodesOfEveryEnabledAgent) {
    AgentSetup first;
    first.precheckCode = GetParam().first;
    AgentSetup second;
    second.precheckCode = GetParam().second;
    ConfigurableAgent a(first);
    ConfigurableAgent b(second);
    std::wstring message;

    EXPECT_EQ(precheckFor({&a, &b}, filled, message), GetParam().expected);
    EXPECT_EQ(a.precheckCalls, 1);
    EXPECT_EQ(b.precheckCalls, 1);
    // Comparing the whole vector checks the number of recorded flags along with the value.
    EXPECT_EQ(a.flagsSeen, std::vector<bool>{false});
    EXPECT_TRUE(message.empty());
}

INSTANTIATE_TEST_SUITE_P(Codes, PrecheckStatus,
                         ::testing::Values(TwoCodes{"1 then 5", 1, 5, 5},
                                           TwoCodes{"5 then 1", 5, 1, 5},
                                           TwoCodes{"3 then 5", 3, 5, 5},
                                           TwoCodes{"1 then 1", 1, 1, 1},
                                           TwoCodes{"0 then 0", 0, 0, 0},
                                           TwoCodes{"0 then 1", 0, 1, 1},
                                           TwoCodes{"1 then 0", 1, 0, 1},
                                           TwoCodes{"5 then 0", 5, 0, 5},
                                           TwoCodes{"2 then 1", 2, 1, 2},
                                           TwoCodes{"5 then 3", 5, 3, 3}),
                         caseName);

class ConfigureStatus : public ::testing::TestWithParam<TwoCodes> {};

// Unlike the pre-check, this step does not pass an agent's code through: 7 becomes 1, and so does
// 5 then 3. Both agents are called even when the first one fails.
TEST_P(ConfigureStatus, IsOneWhenAnyEnabledAgentFailed) {
    AgentSetup first;
    first.configureCode = GetParam().first;
    AgentSetup second;
    second.configureCode = GetParam().second;
    ConfigurableAgent a(first);
    ConfigurableAgent b(second);
    std::wstring message;
    int loginSteps = 0;

    // Neither agent requires the login, so the login step must not run. The counter shows that
    // directly, whatever the returned 9 would have done to the status.
    EXPECT_EQ(cvclientcfg::configureAgents({&a, &b}, message, [&loginSteps] {
        ++loginSteps;
        return 9UL;
    }),
              GetParam().expected);
    EXPECT_EQ(a.configureCalls, 1);
    EXPECT_EQ(b.configureCalls, 1);
    EXPECT_EQ(loginSteps, 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, ConfigureStatus,
                         ::testing::Values(TwoCodes{"0 then 7", 0, 7, 1},
                                           TwoCodes{"7 then 0", 7, 0, 1},
                                           TwoCodes{"0 then 0", 0, 0, 0},
                                           TwoCodes{"1 then 1", 1, 1, 1},
                                           TwoCodes{"5 then 3", 5, 3, 1}),
                         caseName);

// With no agent enabled, the login step's own result is returned unchanged, 9 and not 1, but the
// step runs only if some agent requires the login. The configure code 3 on the disabled agents
// would stand out if one were called by mistake.
TEST(ConfigureStep, WithoutEnabledAgentsGivesTheLoginStepsResultOrZero) {
    AgentSetup asksForLogin;
    asksForLogin.enabled = false;
    asksForLogin.requiresLogin = true;
    asksForLogin.configureCode = 3;
    AgentSetup quiet;
    quiet.enabled = false;
    quiet.configureCode = 3;
    std::wstring message;

    ConfigurableAgent needsLogin(asksForLogin);
    EXPECT_EQ(cvclientcfg::configureAgents({&needsLogin}, message, [] { return 9UL; }), 9);
    EXPECT_EQ(cvclientcfg::configureAgents({&needsLogin}, message, [] { return 0UL; }), 0);

    ConfigurableAgent other(quiet);
    int loginSteps = 0;
    EXPECT_EQ(cvclientcfg::configureAgents({&other}, message, [&loginSteps] {
        ++loginSteps;
        return 9UL;
    }), 0);
    EXPECT_EQ(loginSteps, 0);
    // An empty list has nobody to ask for the login, so the 9 is never fetched and the result is
    // zero.
    EXPECT_EQ(cvclientcfg::configureAgents(AgentList{}, message, [] { return 9UL; }), 0);

    EXPECT_EQ(needsLogin.configureCalls + other.configureCalls, 0);
}

// The agent itself succeeds, as the second call shows by returning 0, so the failure status in the
// first call comes from the login step alone. The 9 is not passed on here, in contrast to a run
// without enabled agents.
TEST(ConfigureStep, AFailedLoginStepMakesEnabledAgentsReportOne) {
    AgentSetup setup;
    setup.requiresLogin = true;
    ConfigurableAgent agent(setup);
    std::wstring message;
    EXPECT_EQ(cvclientcfg::configureAgents({&agent}, message, [] { return 9UL; }), CVCLIENTCFG_STATUS_AGENT_FAILED);
    EXPECT_EQ(cvclientcfg::configureAgents({&agent}, message, [] { return 0UL; }), 0);
    // Two calls for two runs: a failed login step does not keep an enabled agent from being
    // configured.
    EXPECT_EQ(agent.configureCalls, 2);
}

// The message is an in-out parameter: the walk must neither clear it nor change the order of the
// agents' lines.
TEST(ConfigureStep, AppendsAfterWhatTheMessageHeld) {
    AgentSetup first;
    first.configureLine = L"first\n";
    AgentSetup second;
    second.configureLine = L"second\n";
    ConfigurableAgent a(first);
    ConfigurableAgent b(second);
    std::wstring message = L"earlier\n";
    cvclientcfg::configureAgents({&a, &b}, message, [] { return 0UL; });
    EXPECT_EQ(message, L"earlier\nfirst\nsecond\n");
}

// The parameter: which fields are empty (bit 0 domain, bit 1 user name,
// bit 2 password), and whether the filled ones hold a word or a single blank.
class PrecheckWarnings : public ::testing::TestWithParam<std::tuple<int, bool>> {};

// With mask 5 the domain and the password are empty, so the message gains those two lines and the
// agent is not checked. With mask 0 nothing is missing, and the agent's own line appears instead.
TEST_P(PrecheckWarnings, NameEveryEmptyFieldInOrderAndAskNoAgent) {
    const int mask = std::get<0>(GetParam());
    const bool blanks = std::get<1>(GetParam());
    // The bits 1, 2 and 4 select the field, and a set bit empties it. A single blank counts as
    // filled, so a pre-check that trimmed its fields would fail here.
    const auto field = [&](int bit, const wchar_t* word) -> std::wstring {
        if ((mask & bit) != 0) {
            return L"";
        }
        return blanks ? L" " : word;
    };
    const UserAccount account = accountOf(field(1, L"CORP"), field(2, L"operator"), field(4, L"s3cret"));

    AgentSetup loginAgent;
    loginAgent.requiresLogin = true;
    loginAgent.precheckLine = L"agent checked\n";
    ConfigurableAgent agent(loginAgent);
    // Text already in the message shows that warnings, like agent lines, are appended.
    std::wstring message = L"earlier\n";
    const int status = precheckFor({&agent}, account, message);

    std::wstring expected = L"earlier\n";
    if ((mask & 1) != 0) expected += domainMissing;
    if ((mask & 2) != 0) expected += nameMissing;
    if ((mask & 4) != 0) expected += passwordMissing;
    if (mask == 0) {
        expected += L"agent checked\n";
    }
    EXPECT_EQ(message, expected);
    EXPECT_EQ(status, mask == 0 ? CVCLIENTCFG_STATUS_OK : CVCLIENTCFG_STATUS_ACCOUNT_INCOMPLETE);
    EXPECT_EQ(agent.precheckCalls, mask == 0 ? 1 : 0);
}

// Range leaves out its upper end, so the masks run from 0 to 7, each with words and with blanks:
// 16 cases.
INSTANTIATE_TEST_SUITE_P(AllCombinations, PrecheckWarnings,
                         ::testing::Combine(::testing::Range(0, 8), ::testing::Bool()));

// The account is empty, yet the status is the agent's own 1, because the fields matter only once
// some agent requires the login.
TEST(Precheck, WarnsNothingWhenNoAgentRequiresTheLogin) {
    AgentSetup setup;
    setup.precheckCode = 1;
    ConfigurableAgent agent(setup);
    std::wstring message;
    EXPECT_EQ(precheckFor({&agent}, UserAccount{}, message), 1);
    EXPECT_TRUE(message.empty());
    EXPECT_EQ(agent.precheckCalls, 1);
}

// Being disabled exempts an agent from the check and configure calls but not from the login
// question. Its code 5 must therefore never show up in a status, while its need for a login still
// makes the account's fields count.
TEST(Precheck, ADisabledAgentIsOnlyAskedAboutTheLoginAndCanRequireIt) {
    AgentSetup disabled;
    disabled.enabled = false;
    disabled.requiresLogin = true;
    disabled.precheckCode = 5;
    disabled.configureCode = 5;
    AgentSetup enabled;
    enabled.precheckCode = 1;
    ConfigurableAgent off(disabled);
    ConfigurableAgent on(enabled);

    std::wstring message;
    // The disabled agent's requirement alone ends the pre-check here, before the enabled agent is
    // checked.
    EXPECT_EQ(precheckFor({&off, &on}, UserAccount{}, message), CVCLIENTCFG_STATUS_ACCOUNT_INCOMPLETE);
    EXPECT_EQ(message, std::wstring(domainMissing) + nameMissing + passwordMissing);
    EXPECT_EQ(on.precheckCalls, 0);

    message.clear();
    EXPECT_EQ(precheckFor({&off, &on}, filled, message), 1);
    EXPECT_EQ(cvclientcfg::configureAgents({&off, &on}, message, [] { return 0UL; }), 0);
    EXPECT_EQ(off.precheckCalls, 0);
    EXPECT_EQ(off.configureCalls, 0);
    EXPECT_EQ(on.precheckCalls, 1);
    EXPECT_EQ(on.configureCalls, 1);
    // One question for each of the three walks: two pre-checks and one configure step.
    EXPECT_EQ(off.loginQuestions, 3);
}

// The second agent is disabled and still settles the answer, so the third is never asked.
TEST(LoginQuestion, StopsAtTheFirstAgentThatRequiresIt) {
    AgentSetup no;
    no.requiresLogin = false;
    AgentSetup yes;
    yes.requiresLogin = true;
    yes.enabled = false;
    ConfigurableAgent a(no);
    ConfigurableAgent b(yes);
    ConfigurableAgent c(yes);
    EXPECT_TRUE(cvclientcfg::anyAgentRequiresLogin({&a, &b, &c}));
    EXPECT_EQ(a.loginQuestions, 1);
    EXPECT_EQ(b.loginQuestions, 1);
    EXPECT_EQ(c.loginQuestions, 0);

    ConfigurableAgent d(no);
    EXPECT_FALSE(cvclientcfg::anyAgentRequiresLogin({&a, &d}));
    // The counts add up over walks: one question from the list above and one from this list, where
    // no agent requires the login and both are asked.
    EXPECT_EQ(a.loginQuestions, 2);
    EXPECT_EQ(d.loginQuestions, 1);
    EXPECT_FALSE(cvclientcfg::anyAgentRequiresLogin(AgentList{}));
}

// The file-system agent never asks for the login, so a real configuration
// object warns about nothing even with an empty account.
TEST(Precheck, TheFileSystemAgentNeedsNoLogin) {
    ClientConfiguration configuration;
    std::wstring message;
    EXPECT_FALSE(configuration.isCorvaneLoginRequired());
    EXPECT_EQ(configuration.declare(L";FILESYSTEM=STANDARD", message), 0);
    // Asked again after the declaration, since enabling the agent must not change the answer.
    EXPECT_FALSE(configuration.isCorvaneLoginRequired());
    EXPECT_EQ(configuration.preconfigureCheck(message), 0);
    EXPECT_EQ(configuration.configure(message), 0);
    EXPECT_TRUE(message.empty());
}

}  // namespace
}  // namespace cvclientcfg::test
