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

// What a record's key says of the password: the one rule of the tool, which
// the collection and the Puppet module take from its JSON
// ("password": "exact", "mistyped", null); its cases are
// tests/contract/password_keys.json.
enum class PasswordKey : unsigned char {
    // Neither of the two.
    other,
    // CVUSER_PWD, with "=": the password the library takes.
    exact,
    // The password typed wrongly: with the white space (Unicode White_Space)
    // and the invisible characters (InvisibleCharacters.h) taken away at
    // both ends and the letter case folded (simple case folding, so "ſ" is
    // an "s"), the key begins with CVUSER_PWD, and it is not the exact key.
    // Such a key holds the password or its start: the record sets no
    // password and is never shown. A record without "=" (its key is the
    // whole record) that begins so is one too, also when nothing follows:
    // the separator took the place of the "=", and the next record may be
    // the password.
    mistyped
};

// A key (for a record without "=", the whole record).
PasswordKey passwordKeyOf(std::wstring_view key, bool hasEquals);

inline bool isMistypedPasswordKey(std::wstring_view key, bool hasEquals) {
    return passwordKeyOf(key, hasEquals) == PasswordKey::mistyped;
}

inline PasswordKey passwordKeyOf(const RecordSpan& record, std::wstring_view declaration) {
    return passwordKeyOf(record.key(declaration), record.hasEquals);
}

inline bool isMistypedPassword(const RecordSpan& record, std::wstring_view declaration) {
    return passwordKeyOf(record, declaration) == PasswordKey::mistyped;
}

// The JSON's name of a verdict: "exact", "mistyped", or nullptr (null).
const char* passwordKeyName(PasswordKey key);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_KEYSHAPES_H
