// Whether a declaration holds a password record (CVUSER_PWD).
//
// A declaration given as an argument can be read by every user of the machine
// in the process list; the tool warns when it holds a password.
#ifndef CVCLIENTCFG_TOOL_PASSWORDRECORD_H
#define CVCLIENTCFG_TOOL_PASSWORDRECORD_H

#include <cstddef>
#include <string>

namespace cvclientcfg::tool {

// Finds the records with the library's own split (first character: the
// separator; key up to the record's first "="), so that the tool and the
// library agree on what a password record is. A declaration that is no valid
// text in the locale's encoding cannot be split; it counts as holding a
// password when "CVUSER_PWD" appears anywhere in it.
bool holdsPasswordRecord(const std::string& declaration);

// The position of the first password record (1-based, counted as the check
// counts records); 0 when the declaration holds none or cannot be split.
std::size_t passwordRecordPosition(const std::string& declaration);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_PASSWORDRECORD_H
