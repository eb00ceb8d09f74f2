/*
 * Passes a declaration's pairs to the agents and later checks whether they can be configured.
 * Declaring has to come first, because it can set the appEnabled flags that precheckAgents reads.
 * The agents share the caller's message, while their codes fold into one status.
 */
#include "ConfigurationRun.h"

#include <string>
#include <utility>

namespace cvclientcfg {
namespace {

// Combines an agent's pre-check code into the run's status: a plain agent
// failure counts only while nothing worse was seen; any other code replaces
// what came before.
int combinePrecheck(int status, int agentStatus) {
    if (agentStatus == CVCLIENTCFG_STATUS_OK) {
        return status;
    }
    // Agent codes 1, 5, 1 in turn take the status from 0 to 1, 5 and 5; a later 7 would replace
    // the 5.
    if (agentStatus == CVCLIENTCFG_STATUS_AGENT_FAILED) {
        return status == CVCLIENTCFG_STATUS_OK ? CVCLIENTCFG_STATUS_AGENT_FAILED : status;
    }
    return agentStatus;
}

}  // namespace

void deliverPairs(const AgentList& agents, KVPList pairs) {
    for (std::size_t index = 0; index < agents.size(); ++index) {
        if (index + 1 == agents.size()) {
            agents[index]->declare(std::move(pairs));  // NOLINT(bugprone-use-after-move): the last iteration
        } else {
            // Copies the pointers, not the texts, so all agents see the same buffers.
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

int precheckAgents(const AgentList& agents, const AccountDetails& account, CSetUser& check, std::wstring& message) {
    int status = CVCLIENTCFG_STATUS_OK;
    if (anyAgentRequiresLogin(agents)) {
        // Three separate tests, so that one run warns about every missing detail.
        if (account.domain.empty()) {
            message += L"WARN:CLIENTCFG:CVUSER_DOMAIN_MISSING\n";
            status = CVCLIENTCFG_STATUS_ACCOUNT_INCOMPLETE;
        }
        if (account.userName.empty()) {
            message += L"WARN:CLIENTCFG:CVUSER_NAME_MISSING\n";
            status = CVCLIENTCFG_STATUS_ACCOUNT_INCOMPLETE;
        }
        if (account.password.empty()) {
            message += L"WARN:CLIENTCFG:CVUSER_PWD_MISSING\n";
            status = CVCLIENTCFG_STATUS_ACCOUNT_INCOMPLETE;
        }
    }
    if (status == CVCLIENTCFG_STATUS_ACCOUNT_INCOMPLETE) {
        return status;
    }
    for (SupportedApp* agent : agents) {
        // A disabled agent is skipped here, though it can still have made the account details
        // mandatory above.
        if (agent->appEnabled) {
            const auto agentStatus = static_cast<int>(agent->preconfigureCheck(check, false, message));
            status = combinePrecheck(status, agentStatus);
        }
    }
    return status;
}

}  // namespace cvclientcfg
