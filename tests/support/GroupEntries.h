// Group lists for tests: made from names in one call, and read back as plain
// values, so that one expectation compares a whole list (names, order and
// found flags).
#ifndef CVCLIENTCFG_TESTS_SUPPORT_GROUPENTRIES_H
#define CVCLIENTCFG_TESTS_SUPPORT_GROUPENTRIES_H

#include <string>
#include <utility>
#include <vector>

#include "ClientConfiguration.h"

namespace cvclientcfg::test {

using Entries = std::vector<std::pair<std::wstring, bool>>;

inline Entries entriesOf(const searchGroups& list) {
    Entries result;
    for (const StringNBool& entry : list.getEntries()) {
        result.emplace_back(entry.name, entry.found);
    }
    return result;
}

// A list holding `names` in order; each name in `found` is then checked for,
// which flags the first entry that matches it.
inline searchGroups groupListOf(const std::vector<std::wstring>& names, const std::vector<std::wstring>& found = {}) {
    searchGroups list;
    for (const std::wstring& name : names) {
        list.addString(name);
    }
    for (const std::wstring& name : found) {
        list.checkFor(name);
    }
    return list;
}

}  // namespace cvclientcfg::test

#endif  // CVCLIENTCFG_TESTS_SUPPORT_GROUPENTRIES_H
