/*
 * Looks up a group name in the entries of a searchGroups list, in order, and marks the first that
 * matches.
 */
#include "CMiscHelpers.h"

#include <string>

#include "ClientConfiguration.h"

namespace cvclientcfg {

bool matchesGroupEntry(const std::wstring& entry, const std::wstring& name) {
    if (name.empty() || entry.empty()) {
        return name.empty() && entry.empty();
    }
    std::size_t i = 0;
    while (i < name.size() && i < entry.size() && name[i] == entry[i]) {
        ++i;
    }
    // From here on i indexes both texts safely; "Admin\*" against "Admin" stops here with sizes 7
    // and 5, no match.
    if (i == name.size() || i == entry.size()) {
        return name.size() == entry.size();
    }
    return entry[i] == L'\\' && i + 1 < entry.size() && entry[i + 1] == L'*';
}

}  // namespace cvclientcfg

bool searchGroups::checkFor(const std::wstring& name) {
    for (StringNBool& entry : entries_) {
        if (cvclientcfg::matchesGroupEntry(entry.name, name)) {
            entry.found = true;
            return true;
        }
    }
    return false;
}
