// A group list's entries as plain values, so that tests can compare a whole
// list (names, order and found flags) in one expectation.
#ifndef CVCLIENTCFG_TESTS_GROUPENTRIES_H
#define CVCLIENTCFG_TESTS_GROUPENTRIES_H

#include <string>
#include <utility>
#include <vector>

#include "ClientConfiguration.h"

namespace cvclientcfg_test {

using Entries = std::vector<std::pair<std::wstring, bool>>;

inline Entries entriesOf(const searchGroups& list) {
    Entries result;
    for (const StringNBool& entry : list.getEntries()) {
        result.emplace_back(entry.name, entry.found);
    }
    return result;
}

}  // namespace cvclientcfg_test

#endif  // CVCLIENTCFG_TESTS_GROUPENTRIES_H
