// Matching of group names against group-list entries.
#ifndef CVCLIENTCFG_CMISCHELPERS_H
#define CVCLIENTCFG_CMISCHELPERS_H

#include <string>

namespace cvclientcfg {

// Whether name matches a group-list entry: exactly, or through a backslash
// and an asterisk where the two first differ. So "Admin\*" matches
// "Administrators" but not "Admin" or "Admin\Backup"; what follows the
// asterisk is ignored. A backslash that ends the entry is no wildcard.
// An empty name and an empty entry match only each other.
bool matchesGroupEntry(const std::wstring& entry, const std::wstring& name);

}  // namespace cvclientcfg

#endif  // CVCLIENTCFG_CMISCHELPERS_H
