// Service accounts for tests. A UserAccount is only ever filled through a
// configuration object, so the tests fill theirs the same way.
#ifndef CVCLIENTCFG_TESTS_SUPPORT_ACCOUNTS_H
#define CVCLIENTCFG_TESTS_SUPPORT_ACCOUNTS_H

#include <string>

#include "ClientConfiguration.h"

namespace cvclientcfg::test {

inline UserAccount accountOf(const std::wstring& domain, const std::wstring& user, const std::wstring& password) {
    ClientConfiguration configuration;
    configuration.setCorvaneUser(domain, user, password);
    return configuration.getUserAccount();
}

inline UserAccount filledAccount() { return accountOf(L"CORP", L"operator", L"s3cret"); }

}  // namespace cvclientcfg::test

#endif  // CVCLIENTCFG_TESTS_SUPPORT_ACCOUNTS_H
