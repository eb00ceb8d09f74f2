#include "check/KeyShapes.h"

#include <cwctype>
#include <string_view>
#include <type_traits>

#include "text/InvisibleCharacters.h"

namespace cvclientcfg::tool {
namespace {

constexpr std::wstring_view passwordKey = L"CVUSER_PWD";

// A character's code point; wchar_t is signed, and no character is negative.
char32_t codeOf(wchar_t character) {
    return static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(character));
}

bool isTrimmed(wchar_t character) {
    const char32_t code = codeOf(character);
    return isWhiteSpace(code) || isInvisible(code);
}

// Simple case folding, as far as the password key needs it: the only
// characters that fold to an ASCII letter are the ASCII letters, U+017F
// (long s, to "s") and U+212A (Kelvin sign, to "k"; in no key). Folded to
// upper case here, as the key is written. Not the locale's towupper: it
// differs between locales, and a C locale folds nothing beyond ASCII.
char32_t folded(wchar_t character) {
    const char32_t code = codeOf(character);
    if (code >= U'a' && code <= U'z') {
        return code - U'a' + U'A';
    }
    if (code == 0x017F) {
        return U'S';
    }
    if (code == 0x212A) {
        return U'K';
    }
    return code;
}

}  // namespace

bool isBlank(wchar_t character) {
    return std::iswspace(static_cast<wint_t>(character)) != 0 || character == L'\u00a0' || character == L'\u2007' ||
           character == L'\u202f';
}

bool hasBlanksAround(std::wstring_view key) { return !key.empty() && (isBlank(key.front()) || isBlank(key.back())); }

PasswordKey passwordKeyOf(std::wstring_view key, bool hasEquals) {
    if (hasEquals && key == passwordKey) {
        return PasswordKey::exact;
    }
    // What follows the key's start does not matter, so only the start is
    // trimmed: the end matters only where nothing but the key is left.
    std::size_t start = 0;
    while (start < key.size() && isTrimmed(key[start])) {
        ++start;
    }
    const std::wstring_view text = key.substr(start);
    if (text.size() < passwordKey.size()) {
        return PasswordKey::other;
    }
    for (std::size_t index = 0; index < passwordKey.size(); ++index) {
        if (folded(text[index]) != codeOf(passwordKey[index])) {
            return PasswordKey::other;
        }
    }
    return PasswordKey::mistyped;
}

const char* passwordKeyName(PasswordKey key) {
    switch (key) {
    case PasswordKey::exact:
        return "exact";
    case PasswordKey::mistyped:
        return "mistyped";
    case PasswordKey::other:
        break;
    }
    return nullptr;
}

}  // namespace cvclientcfg::tool
