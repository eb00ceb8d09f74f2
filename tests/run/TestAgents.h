// Agents whose answers a test sets, for driving the walks of a run.
#ifndef CVCLIENTCFG_TESTS_RUN_TESTAGENTS_H
#define CVCLIENTCFG_TESTS_RUN_TESTAGENTS_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ClientConfiguration.h"
#include "SupportedApp.h"

namespace cvclientcfg_test {

struct AgentSetup {
    bool enabled = true;
    bool requiresLogin = false;
    unsigned long precheckCode = 0;
    unsigned long configureCode = 0;
    std::wstring precheckLine;   // appended by its pre-check when not empty
    std::wstring configureLine;  // appended by its configure step when not empty
};

// Counts how often each operation of a run reached it.
class ConfigurableAgent : public SupportedApp {
public:
    explicit ConfigurableAgent(const AgentSetup& setup) : SupportedApp(nullptr, 0, nullptr, 0), setup_(setup) {
        appEnabled = setup.enabled;
    }

    unsigned long discover() override { return 0; }
    unsigned long declare(KVPList /*pairs*/) override { return 0; }
    std::wstring getConfigurationMessage() override { return L""; }
    std::wstring getNugget() override { return L""; }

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

// Two versions; each enabled version asks for the groups the test gave it.
class GroupAgent : public SupportedApp {
public:
    GroupAgent(bool enabled, std::map<int, std::vector<std::wstring>> groupsByEnabledVersion)
        : SupportedApp(uids_, 2, vids_, 2), groups_(std::move(groupsByEnabledVersion)) {
        appEnabled = enabled;
        versionEnabled[0] = groups_.count(0) != 0;
        versionEnabled[1] = groups_.count(1) != 0;
    }

    unsigned long discover() override { return 0; }
    unsigned long declare(KVPList /*pairs*/) override { return 0; }
    std::wstring getConfigurationMessage() override { return L""; }
    std::wstring getNugget() override { return L""; }

    using SupportedApp::getUserGroups;
    void getUserGroups(int version, searchGroups& groups) override {
        for (const std::wstring& name : groups_.at(version)) {
            groups.addString(name);
        }
    }

private:
    wchar_t uidText0_[4] = L"GU0";
    wchar_t uidText1_[4] = L"GU1";
    wchar_t vidText0_[4] = L"GV0";
    wchar_t vidText1_[4] = L"GV1";
    wchar_t* uids_[2] = {uidText0_, uidText1_};
    wchar_t* vids_[2] = {vidText0_, vidText1_};
    std::map<int, std::vector<std::wstring>> groups_;
};

}  // namespace cvclientcfg_test

#endif  // CVCLIENTCFG_TESTS_RUN_TESTAGENTS_H
