// Whether a declaration holds a password: a password record (CVUSER_PWD), or
// a record whose key is the password record's typed wrongly, which then
// holds the password or its start.
//
// A declaration given as an argument can be read by every user of the machine
// in the process list; the tool warns when it holds a password.
#ifndef CVCLIENTCFG_TOOL_PASSWORDRECORD_H
#define CVCLIENTCFG_TOOL_PASSWORDRECORD_H

#include <cstddef>
#include <string>
#include <string_view>

#include "check/DeclarationRecords.h"

namespace cvclientcfg::tool {

// The first record that holds a password.
struct PasswordRecordPlace {
    // 1-based, counted as the check counts records; 0 when the declaration
    // holds none or cannot be split.
    std::size_t position = 0;
    // Its key may hold the password: it is never shown.
    bool mistyped = false;
    // Whether there is one (also in a declaration that cannot be split).
    bool found = false;
};

// Among the first `given` records of the declaration, as the library splits
// it (first character: the separator; key up to the record's first "="), so
// that the tool and the library agree on what a password record is, and the
// check on what one typed wrongly is (KeyShapes.h).
PasswordRecordPlace firstPasswordRecord(std::wstring_view declaration, const DeclarationRecords& records,
                                        std::size_t given);

// A declaration that is no valid text in the locale's encoding cannot be
// split; it counts as holding a password when "CVUSER_PWD" appears anywhere
// in it, in any letter case.
bool mentionsPasswordKey(const std::string& declaration);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_PASSWORDRECORD_H
