// What a key looks like to whoever reads it: blanks around it, or the
// password record's key typed wrongly. The check warns about both; the
// password warning about a declaration given as an argument looks for the
// second, since such a key holds the password, or its start.
#ifndef CVCLIENTCFG_TOOL_KEYSHAPES_H
#define CVCLIENTCFG_TOOL_KEYSHAPES_H

#include <string_view>

#include "check/DeclarationRecords.h"

namespace cvclientcfg::tool {

// The locale's spaces, and the no-break spaces that the C library leaves
// out of them (U+00A0, U+2007, U+202F): to a reader each is a blank as much
// as U+3000 or U+200A is.
bool isBlank(wchar_t character);

bool hasBlanksAround(std::wstring_view key);

// A key (for a record without "=", the whole record) that begins with the
// password record's key, in any letter case and after blanks, and goes on
// with anything but "=" (a blank, a colon, the rest of the password) is a
// password typed wrongly. A record without "=" that begins so is one too,
// also when nothing follows: the separator took the place of the "=", and
// the next record may be the password.
bool isMistypedPasswordKey(std::wstring_view key, bool hasEquals);

inline bool isMistypedPassword(const RecordSpan& record, std::wstring_view declaration) {
    return isMistypedPasswordKey(record.key(declaration), record.hasEquals);
}

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_KEYSHAPES_H
