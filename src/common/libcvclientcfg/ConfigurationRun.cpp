#include "ConfigurationRun.h"

#include <string>
#include <utility>

#include "CSetUser.h"

namespace cvclientcfg {
namespace {

// Combines an agent's pre-check code into the run's status: 1 counts only
// while nothing worse was seen; any other failure replaces what came before.
int combinePrecheck(int status, int agentStatus) {
    if (agentStatus == 0) {
        return status;
    }
    if (agentStatus == 1) {
        return status == 0 ? 1 : status;
    }
    return agentStatus;
}

}  // namespace

void deliverPairs(const AgentList& agents, KVPList pairs) {
    for (std::size_t index = 0; index < agents.size(); ++index) {
        if (index + 1 == agents.size()) {
            agents[index]->declare(std::move(pairs));  // NOLINT(bugprone-use-after-move): the last iteration
        } else {
            agents[index]->declare(pairs);
        }
    }
}

bool anyAgentRequiresLogin(const AgentList& agents) {
    for (SupportedApp* agent : agents) {
        if (agent->isCorvaneLoginRequired()) {
            return true;
        }
    }
    return false;
}

int precheckAgents(const AgentList& agents, const UserAccount& account, std::wstring& message) {
    int status = 0;
    if (anyAgentRequiresLogin(agents)) {
        if (account.getDomain().empty()) {
            message += L"WARN:CLIENTCFG:CVUSER_DOMAIN_MISSING\n";
            status = 2;
        }
        if (account.getUsername().empty()) {
            message += L"WARN:CLIENTCFG:CVUSER_NAME_MISSING\n";
            status = 2;
        }
        if (account.getPassword().empty()) {
            message += L"WARN:CLIENTCFG:CVUSER_PWD_MISSING\n";
            status = 2;
        }
    }
    if (status == 2) {
        return status;
    }
    CSetUser check(&account);
    for (SupportedApp* agent : agents) {
        if (agent->appEnabled) {
            const auto agentStatus = static_cast<int>(agent->preconfigureCheck(check, false, message));
            status = combinePrecheck(status, agentStatus);
        }
    }
    return status;
}

}  // namespace cvclientcfg
