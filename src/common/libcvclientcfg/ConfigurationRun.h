// The walks of a configuration run, written over an agent list so that they
// do not depend on which agents a configuration object holds.
// ClientConfiguration calls them with getApplications().
#ifndef CVCLIENTCFG_CONFIGURATIONRUN_H
#define CVCLIENTCFG_CONFIGURATIONRUN_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CSetUser.h"
#include "ClientConfiguration.h"
#include "SupportedApp.h"
#include "cvclientcfg_status.h"

namespace cvclientcfg {

using AgentList = std::vector<SupportedApp*>;

// Gives every agent, in list order, a copy of the pairs of its own. The last
// agent receives `pairs` itself, so a caller that moves its list in saves
// copying a long one.
void deliverPairs(const AgentList& agents, KVPList pairs);

// Whether any agent, enabled or not, requires the service login; asks no
// further once one does.
bool anyAgentRequiresLogin(const AgentList& agents);

// The details of the service account that the pre-check looks at; they
// point into the account, which outlives the walk.
struct AccountDetails {
    std::wstring_view domain;
    std::wstring_view userName;
    std::wstring_view password;
};

// The pre-check: warning lines for missing account details when the login is
// required (the account is incomplete, no agent asked), else the combined
// status of the enabled agents' own checks, each given `check`.
int precheckAgents(const AgentList& agents, const AccountDetails& account, CSetUser& check, std::wstring& message);

// The configure step: the login configuration when required (its status is
// loginStatus()), then every enabled agent; an agent failure when anything
// failed.
template <class LoginStep>
int configureAgents(const AgentList& agents, std::wstring& message, LoginStep&& loginStatus) {
    unsigned long status = 0;
    if (anyAgentRequiresLogin(agents)) {
        status = loginStatus();
    }
    for (SupportedApp* agent : agents) {
        if (agent->appEnabled) {
            const unsigned long agentStatus = agent->configure(message);
            status = (status != CVCLIENTCFG_STATUS_OK || agentStatus != CVCLIENTCFG_STATUS_OK)
                         ? CVCLIENTCFG_STATUS_AGENT_FAILED
                         : CVCLIENTCFG_STATUS_OK;
        }
    }
    return static_cast<int>(status);
}

// The login validation: collects the groups the enabled agents require and
// runs the account check on them; on the missing-group code appends the
// groups not found to *report (when not null). Returns the check's status.
// AccountCheck offers bool validateAccount(unsigned long&, searchGroups&).
template <class AccountCheck>
unsigned long validateLogin(const AgentList& agents, AccountCheck& check, searchGroups* report) {
    searchGroups required;
    for (SupportedApp* agent : agents) {
        if (agent->appEnabled) {
            agent->getUserGroups(required);
        }
    }
    unsigned long status = 0;
    const bool valid = check.validateAccount(status, required);
    if (!valid && status == CVCLIENTCFG_STATUS_MISSING_GROUP && report != nullptr) {
        required.getMissingGrps(*report);
    }
    return status;
}

// How far a run goes: to its end, or no further than the pre-check (a dry
// run, which never configures whatever the force flag says).
enum class RunExtent { complete, throughPrecheck };

// The phases of one run, in order: declare; the pre-check if that succeeded;
// the configure step if everything so far succeeded, or whenever the force
// flag is set. Returns the status of the last phase that ran.
// Run offers declare, preconfigureCheck, configure and isForceConfigure as
// ClientConfiguration does.
template <class Run>
int runPhases(Run& run, std::wstring declaration, std::wstring& message, RunExtent extent = RunExtent::complete) {
    int status = run.declare(std::move(declaration), message);
    if (status == 0) {
        status = run.preconfigureCheck(message);
    }
    if (extent == RunExtent::throughPrecheck) {
        return status;
    }
    if (status == 0 || run.isForceConfigure()) {
        status = run.configure(message);
    }
    return status;
}

}  // namespace cvclientcfg

#endif  // CVCLIENTCFG_CONFIGURATIONRUN_H
