// The pre-check walk over agents of a test's own, for tests that reach the
// library's internals.
#ifndef CVCLIENTCFG_TESTS_SUPPORT_PRECHECKWALK_H
#define CVCLIENTCFG_TESTS_SUPPORT_PRECHECKWALK_H

#include <string>
#include <vector>

#include "CSetUser.h"
#include "ClientConfiguration.h"
#include "ConfigurationRun.h"

namespace cvclientcfg::test {

// Gives the walk the account's details and a check bound to the account, as
// a configuration object gives its own.
inline int precheckFor(const std::vector<SupportedApp*>& agents, const UserAccount& account, std::wstring& message) {
    const std::wstring domain = account.getDomain();
    const std::wstring userName = account.getUsername();
    const std::wstring password = account.getPassword();
    CSetUser check(&account);
    return cvclientcfg::precheckAgents(agents, {domain, userName, password}, check, message);
}

}  // namespace cvclientcfg::test

#endif  // CVCLIENTCFG_TESTS_SUPPORT_PRECHECKWALK_H
