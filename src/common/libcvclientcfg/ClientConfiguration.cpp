// The configuration object: its agents, discovery, the pre-check, the
// configure and the account. Its declare, the phase that reads the
// declaration string, lives with the split of that string, in
// DeclarationString.cpp.
#include "ClientConfiguration.h"

#include <string>
#include <utility>
#include <vector>

#include "CSetUser.h"
#include "ConfigurationRun.h"
#include "cvclientcfg_status.h"

std::wstring UserAccount::getUsername() const { return username_; }
std::wstring UserAccount::getPassword() const { return password_; }
std::wstring UserAccount::getDomain() const { return domain_; }

ClientConfiguration::ClientConfiguration() : forceConfigure_(false) {}

ClientConfiguration::~ClientConfiguration() = default;

std::vector<SupportedApp*> ClientConfiguration::getApplications() {
    // The one place that names the agents.
    return {&fileSystem_};
}

int ClientConfiguration::discover() {
    for (SupportedApp* agent : getApplications()) {
        agent->discover();
    }
    return CVCLIENTCFG_STATUS_OK;
}

std::wstring ClientConfiguration::getUIDs() {
    std::wstring uids;
    for (SupportedApp* agent : getApplications()) {
        std::wstring agentUids = agent->getUIDs();
        if (agentUids.empty()) {
            continue;
        }
        if (uids.empty()) {
            uids = std::move(agentUids);  // the first agent's text needs no copy
            continue;
        }
        uids += L'\n';
        uids += agentUids;
    }
    return uids;
}

int ClientConfiguration::preconfigureCheck(std::wstring& message) {
    CSetUser check(&account_);
    return cvclientcfg::precheckAgents(getApplications(), {account_.domain_, account_.username_, account_.password_},
                                       check, message);
}

int ClientConfiguration::declareAndPrecheck(std::wstring declaration, std::wstring& message) {
    return cvclientcfg::runPhases(*this, std::move(declaration), message, cvclientcfg::RunExtent::throughPrecheck);
}

int ClientConfiguration::configure(std::wstring& message) {
    return cvclientcfg::configureAgents(getApplications(), message, [this] { return configureCorvaneLogin(); });
}

bool ClientConfiguration::isCorvaneLoginRequired() { return cvclientcfg::anyAgentRequiresLogin(getApplications()); }

unsigned long ClientConfiguration::configureCorvaneLogin() {
    return CVCLIENTCFG_STATUS_OK;  // nothing to set up for this library's agents
}

void ClientConfiguration::setCorvaneUser(std::wstring domain, std::wstring user, std::wstring password) {
    account_.domain_ = std::move(domain);
    account_.username_ = std::move(user);
    account_.password_ = std::move(password);
}

unsigned long ClientConfiguration::validateCorvaneLogin(searchGroups* missing) {
    CSetUser check(&account_);
    return cvclientcfg::validateLogin(getApplications(), check, missing);
}

bool ClientConfiguration::isForceConfigure() const { return forceConfigure_; }

UserAccount ClientConfiguration::getUserAccount() const { return account_; }
