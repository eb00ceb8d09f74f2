// Agents whose answers a test sets, for driving the walks of a run.
#ifndef CVCLIENTCFG_TESTS_SUPPORT_TESTAGENTS_H
#define CVCLIENTCFG_TESTS_SUPPORT_TESTAGENTS_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ClientConfiguration.h"
#include "StubAgent.h"

namespace cvclientcfg::test {

struct AgentSetup {
    bool enabled = true;
    bool requiresLogin = false;
    unsigned long precheckCode = 0;
    unsigned long configureCode = 0;
    std::wstring precheckLine;   // appended by its pre-check when not empty
    std::wstring configureLine;  // appended by its configure step when not empty
};

// Answers as set up, and counts how often each operation of a run reached it.
class ConfigurableAgent : public StubAgent {
public:
    explicit ConfigurableAgent(const AgentSetup& setup) : setup_(setup) { appEnabled = setup.enabled; }

    bool isCorvaneLoginRequired() override {
        ++loginQuestions;
        return setup_.requiresLogin;
    }
    unsigned long preconfigureCheck(CSetUser& /*check*/, bool flag, std::wstring& message) override {
        ++precheckCalls;
        flagsSeen.push_back(flag);
        message += setup_.precheckLine;
        return setup_.precheckCode;
    }
    unsigned long configure(std::wstring& message) override {
        ++configureCalls;
        message += setup_.configureLine;
        return setup_.configureCode;
    }

    int loginQuestions = 0;
    int precheckCalls = 0;
    int configureCalls = 0;
    std::vector<bool> flagsSeen;

private:
    AgentSetup setup_;
};

// Two versions; the versions named in the map are enabled, and each asks for
// the groups the map gives it.
class VersionGroupsAgent : public StubAgent {
public:
    VersionGroupsAgent(bool enabled, std::map<int, std::vector<std::wstring>> groupsByEnabledVersion)
        : StubAgent({L"GU0", L"GU1"}, {L"GV0", L"GV1"}), groups_(std::move(groupsByEnabledVersion)) {
        appEnabled = enabled;
        versionEnabled[0] = groups_.count(0) != 0;
        versionEnabled[1] = groups_.count(1) != 0;
    }

    void getUserGroups(int version, searchGroups& groups) override {
        for (const std::wstring& name : groups_.at(version)) {
            groups.addString(name);
        }
    }
    using StubAgent::getUserGroups;

private:
    std::map<int, std::vector<std::wstring>> groups_;
};

}  // namespace cvclientcfg::test

#endif  // CVCLIENTCFG_TESTS_SUPPORT_TESTAGENTS_H
