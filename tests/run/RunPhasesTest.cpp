// The order of the phases of a run and when the force flag counts.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ClientConfiguration.h"
#include "ConfigurationRun.h"
#include "NamedCases.h"
#include "PrecheckWalk.h"
#include "TestAgents.h"
#include "cvclientcfg.h"

namespace cvclientcfg::test {
namespace {

// Checks which phases runPhases lets through, in what order, and whose status it returns. A table
// drives it over a fake run whose phases only record themselves; two further tests use a real
// ClientConfiguration with one test agent. Without force, the first phase with a nonzero status
// ends the run and gives the result. With force, the run goes straight on to configure, whose
// status replaces the earlier one. An extent of throughPrecheck keeps configure from running in
// either case.
constexpr cvclientcfg::RunExtent throughPrecheck = cvclientcfg::RunExtent::throughPrecheck;

// A row gives the name, the three phase statuses, the force flag, the expected status and the
// expected phases. The extent comes last so that rows for a complete run can leave it out.
struct PhaseCase : NamedCase {
    int declareStatus;
    int precheckStatus;
    int configureStatus;
    bool force;
    int expected;
    std::vector<std::string> phases;
    cvclientcfg::RunExtent extent = cvclientcfg::RunExtent::complete;
};

// Each phase records itself and appends one line to the message.
struct FakeRun {
    explicit FakeRun(const PhaseCase& c) : setup(c) {}

    int declare(std::wstring text, std::wstring& message) {
        phases.push_back("declare");
        declaration = text;
        message += L"declared\n";
        return setup.declareStatus;
    }
    int preconfigureCheck(std::wstring& message) {
        phases.push_back("precheck");
        message += L"WARN:CLIENTCFG:CVUSER_PWD_MISSING\n";
        return setup.precheckStatus;
    }
    int configure(std::wstring& message) {
        phases.push_back("configure");
        message += L"configured\n";
        return setup.configureStatus;
    }
    bool isForceConfigure() const { return setup.force; }

    PhaseCase setup;
    std::vector<std::string> phases;
    std::wstring declaration;
};

class RunPhases : public ::testing::TestWithParam<PhaseCase> {};

// The declaration says FORCE_CONFIGURE=YES in every row, also where force is false, so the table
// shows that runPhases goes by isForceConfigure and not by the text.
TEST_P(RunPhases, RunsThePhasesThatTheStatusAndTheForceFlagAllow) {
    FakeRun run(GetParam());
    std::wstring message = L"earlier\n";
    EXPECT_EQ(cvclientcfg::runPhases(run, L";FORCE_CONFIGURE=YES", message, GetParam().extent), GetParam().expected);
    EXPECT_EQ(run.phases, GetParam().phases);
    EXPECT_EQ(run.declaration, L";FORCE_CONFIGURE=YES");

    // Every phase only appends, so the lines stand in the order of the phases.
    std::wstring expectedMessage = L"earlier\n";
    for (const std::string& phase : GetParam().phases) {
        expectedMessage += phase == "declare"    ? L"declared\n"
                           : phase == "precheck" ? L"WARN:CLIENTCFG:CVUSER_PWD_MISSING\n"
                                                 : L"configured\n";
    }
    EXPECT_EQ(message, expectedMessage);
}

// A failed declare skips the pre-check even when forced: statuses 3, 0, 0 with force give declare,
// configure and a result of 0. Force does not add a second configure after a clean pre-check; that
// row lists it once and returns its 1.
INSTANTIATE_TEST_SUITE_P(
    Phases, RunPhases,
    ::testing::Values(
        PhaseCase{"AllSucceed", 0, 0, 0, false, 0, {"declare", "precheck", "configure"}},
        PhaseCase{"ConfigureFails", 0, 0, 1, false, 1, {"declare", "precheck", "configure"}},
        PhaseCase{"ForcedAfterSuccessRunsConfigureOnce", 0, 0, 1, true, 1, {"declare", "precheck", "configure"}},
        PhaseCase{"PrecheckWarns", 0, 2, 0, false, 2, {"declare", "precheck"}},
        PhaseCase{"PrecheckOne", 0, 1, 0, false, 1, {"declare", "precheck"}},
        PhaseCase{"PrecheckWarnsForced", 0, 2, 0, true, 0, {"declare", "precheck", "configure"}},
        PhaseCase{"PrecheckWarnsForcedConfigureFails", 0, 2, 1, true, 1, {"declare", "precheck", "configure"}},
        PhaseCase{"DeclareFails", 3, 0, 0, false, 3, {"declare"}},
        PhaseCase{"DeclareFailsForced", 3, 0, 0, true, 0, {"declare", "configure"}},
        PhaseCase{"DeclareFailsForcedConfigureFails", 3, 0, 1, true, 1, {"declare", "configure"}},
        // A dry run stops after the pre-check, whatever the force flag says.
        PhaseCase{"DryRunAllSucceedForced", 0, 0, 1, true, 0, {"declare", "precheck"}, throughPrecheck},
        PhaseCase{"DryRunPrecheckWarnsForced", 0, 2, 0, true, 2, {"declare", "precheck"}, throughPrecheck},
        PhaseCase{"DryRunDeclareFailsForced", 3, 0, 0, true, 3, {"declare"}, throughPrecheck}),
    caseName);

// A real declare phase feeding the walks over a test agent that requires the
// login: the forced configure step follows the warnings, and the password
// stays out of the message.
AgentSetup loginAgentSetup() {
    AgentSetup setup;
    setup.requiresLogin = true;
    setup.configureLine = L"configured\n";
    return setup;
}

struct LoginRun {
    LoginRun() : agent(loginAgentSetup()) {}

    int declare(std::wstring text, std::wstring& message) { return configuration.declare(std::move(text), message); }
    int preconfigureCheck(std::wstring& message) {
        return precheckFor({&agent}, configuration.getUserAccount(), message);
    }
    int configure(std::wstring& message) {
        return cvclientcfg::configureAgents({&agent}, message, [] { return 0UL; });
    }
    // The flag comes from the text that declare reads, so it has to be asked for after declare;
    // asked earlier, the forced run would stop at the warnings.
    bool isForceConfigure() const { return configuration.isForceConfigure(); }

    ClientConfiguration configuration;
    ConfigurableAgent agent;
};

// The empty CVUSER_DOMAIN counts as missing, just like the absent name, while the given password
// draws no warning. NOTE repeats the password under another key, and the exact message shows that
// neither copy is written.
TEST(RunPhasesWithAgents, ForcedRunKeepsTheWarningsFirstAndNeverWritesThePassword) {
    LoginRun run;
    std::wstring message;
    const int status = cvclientcfg::runPhases(
        run, L";CVUSER_PWD=Pa55-w0rd;FORCE_CONFIGURE=YES;CVUSER_DOMAIN=;NOTE=Pa55-w0rd", message);

    EXPECT_EQ(status, 0);
    EXPECT_EQ(message, L"WARN:CLIENTCFG:CVUSER_DOMAIN_MISSING\nWARN:CLIENTCFG:CVUSER_NAME_MISSING\nconfigured\n");
    // The incomplete account keeps the agent's own pre-check from being called, yet force still
    // brings the configure step to it once.
    EXPECT_EQ(run.agent.precheckCalls, 0);
    EXPECT_EQ(run.agent.configureCalls, 1);
}

// Only the domain is missing here, so one warning is expected, and its status is returned because
// no configure step follows to replace it.
TEST(RunPhasesWithAgents, UnforcedRunStopsAfterTheWarnings) {
    LoginRun run;
    std::wstring message;
    EXPECT_EQ(cvclientcfg::runPhases(run, L";CVUSER_PWD=Pa55-w0rd;CVUSER_NAME=op", message),
              CVCLIENTCFG_STATUS_ACCOUNT_INCOMPLETE);
    EXPECT_EQ(message, L"WARN:CLIENTCFG:CVUSER_DOMAIN_MISSING\n");
    EXPECT_EQ(run.agent.configureCalls, 0);
}

}  // namespace
}  // namespace cvclientcfg::test
