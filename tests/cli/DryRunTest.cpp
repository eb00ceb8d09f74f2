// The check command's run stops after the pre-check, also when the force flag
// would make a real run go on to configure.
#include "DryRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Commands.h"

namespace {

using cvclientcfg::tool::dryRun;

// Stands for a configuration object; records which phases ran.
struct RecordingRun {
    int declareStatus = 0;
    int precheckStatus = 0;
    std::vector<std::string> phases;

    int declare(std::wstring declaration, std::wstring& message) {
        phases.push_back("declare");
        message += L"[declared " + declaration + L"]";
        return declareStatus;
    }
    int preconfigureCheck(std::wstring& message) {
        phases.push_back("preconfigureCheck");
        message += L"WARN:CLIENTCFG:CVUSER_PWD_MISSING\n";
        return precheckStatus;
    }
    int configure(std::wstring&) {
        phases.push_back("configure");
        return 0;
    }
    bool isForceConfigure() const { return true; }
};

TEST(DryRun, RunsDeclareAndThePrecheckButNeverConfigure) {
    struct Case {
        int declareStatus;
        int precheckStatus;
        int expectedStatus;
        std::vector<std::string> expectedPhases;
        std::wstring expectedMessage;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, {"declare", "preconfigureCheck"}, L"[declared ;A=1]WARN:CLIENTCFG:CVUSER_PWD_MISSING\n"},
        {0, 2, 2, {"declare", "preconfigureCheck"}, L"[declared ;A=1]WARN:CLIENTCFG:CVUSER_PWD_MISSING\n"},
        {0, 1321, 1321, {"declare", "preconfigureCheck"}, L"[declared ;A=1]WARN:CLIENTCFG:CVUSER_PWD_MISSING\n"},
        {7, 0, 7, {"declare"}, L"[declared ;A=1]"},
    };
    for (const Case& c : cases) {
        RecordingRun run;
        run.declareStatus = c.declareStatus;
        run.precheckStatus = c.precheckStatus;
        std::wstring message;
        EXPECT_EQ(dryRun(run, L";A=1", message), c.expectedStatus);
        EXPECT_EQ(run.phases, c.expectedPhases);
        EXPECT_EQ(message, c.expectedMessage);
    }
}

TEST(DryRun, TheLibrarysOwnRunChecksEveryDeclarationAsSuccessful) {
    // No agent of the library requires the service login, so the pre-check
    // passes even without any account detail.
    for (const char* declaration : {"", ";", ";FILESYSTEM=STANDARD", ";FORCE_CONFIGURE=YES;FILESYSTEM=STANDARD"}) {
        EXPECT_EQ(cvclientcfg::tool::runCheck(declaration), 0UL) << declaration;
    }
}

}  // namespace
