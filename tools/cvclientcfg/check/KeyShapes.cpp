/*
 * Keys are judged by their characters alone, with the C library's wide-character functions
 * deciding, in the current locale, what is a space and what a letter's capital is.
 */
#include "check/KeyShapes.h"

#include <cwctype>
#include <string_view>

namespace cvclientcfg::tool {
namespace {

std::wstring_view withoutLeadingBlanks(std::wstring_view text) {
    std::size_t start = 0;
    while (start < text.size() && isBlank(text[start])) {
        ++start;
    }
    return text.substr(start);
}

}  // namespace

bool isBlank(wchar_t character) {
    return std::iswspace(static_cast<wint_t>(character)) != 0 || character == L'\u00a0' || character == L'\u2007' ||
           character == L'\u202f';
}

bool hasBlanksAround(std::wstring_view key) { return !key.empty() && (isBlank(key.front()) || isBlank(key.back())); }

bool isMistypedPasswordKey(std::wstring_view key, bool hasEquals) {
    constexpr std::wstring_view passwordKey = L"CVUSER_PWD";
    const std::wstring_view text = withoutLeadingBlanks(key);
    // Also keeps the loop below inside the text.
    if (text.size() < passwordKey.size()) {
        return false;
    }
    for (std::size_t index = 0; index < passwordKey.size(); ++index) {
        if (std::towupper(static_cast<wint_t>(text[index])) != static_cast<wint_t>(passwordKey[index])) {
            return false;
        }
    }
    // With "=", something other than blanks must follow the name: "CVUSER_PWD:x" is mistyped,
    // while "CVUSER_PWD " only has blanks around it.
    return !hasEquals || !withoutLeadingBlanks(text.substr(passwordKey.size())).empty();
}

}  // namespace cvclientcfg::tool
