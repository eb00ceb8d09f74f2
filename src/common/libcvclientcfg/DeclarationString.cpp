// The declaration string: its split into key/value pairs and the declare phase.
#include <cwchar>
#include <string>
#include <utility>

#include "ClientConfiguration.h"
#include "ConfigurationRun.h"

namespace {

// Walks the records of text without writing to it. A record runs up to the
// next separator or the end of the text; its key ends at its first "=". For
// every record that has a key, onPair(key, keyEnd, value, valueEnd) is called,
// keyEnd pointing at the "=" and valueEnd at the separator or NUL after the
// value. A record without "=" is passed over. With "=" as the separator the
// "=" that ends a key is a separator too, so keys and values take turns.
template <class OnPair>
void forEachRecord(wchar_t separator, wchar_t* text, OnPair&& onPair) {
    wchar_t* cursor = text;
    while (*cursor != L'\0') {
        if (*cursor == separator) {
            ++cursor;
            continue;
        }
        wchar_t* keyEnd = cursor;
        while (*keyEnd != L'\0' && *keyEnd != L'=' && *keyEnd != separator) {
            ++keyEnd;
        }
        if (*keyEnd != L'=') {
            if (*keyEnd == L'\0') {
                return;
            }
            cursor = keyEnd + 1;  // a record without "=": on to the next one
            continue;
        }
        wchar_t* value = keyEnd + 1;
        wchar_t* valueEnd = value;
        while (*valueEnd != L'\0' && *valueEnd != separator) {
            ++valueEnd;
        }
        const bool lastRecord = *valueEnd == L'\0';
        onPair(cursor, keyEnd, value, valueEnd);
        if (lastRecord) {
            return;
        }
        cursor = valueEnd + 1;
    }
}

// The number of pairs forEachRecord yields. Unless "=" is the separator, that
// is the number of records holding an "=", which one pass without a branch
// per record can count: a long declaration is counted in a fraction of the
// time its split takes.
std::size_t countPairs(wchar_t separator, wchar_t* text) {
    std::size_t count = 0;
    if (separator == L'=') {
        forEachRecord(separator, text, [&count](wchar_t*, wchar_t*, wchar_t*, wchar_t*) { ++count; });
        return count;
    }
    bool recordHasEquals = false;
    for (const wchar_t* character = text; *character != L'\0'; ++character) {
        const bool atSeparator = *character == separator;
        count += static_cast<std::size_t>(atSeparator && recordHasEquals);
        recordHasEquals = !atSeparator && (recordHasEquals || *character == L'=');
    }
    return count + static_cast<std::size_t>(recordHasEquals);
}

// Most keys of a long declaration are nobody's: their first character
// already tells, without a call.
bool equals(const wchar_t* text, const wchar_t* expected) {
    return text[0] == expected[0] && std::wcscmp(text, expected) == 0;
}

}  // namespace

KVPList ClientConfiguration::kvpsplit(wchar_t separator, wchar_t* text) {
    KVPList pairs;
    if (text == nullptr) {
        return pairs;
    }
    // Counting first keeps the list at its exact size: a long declaration
    // would otherwise leave up to half the list's storage unused.
    pairs.reserve(countPairs(separator, text));
    forEachRecord(separator, text, [&pairs](wchar_t* key, wchar_t* keyEnd, wchar_t* value, wchar_t* valueEnd) {
        *keyEnd = L'\0';
        *valueEnd = L'\0';
        pairs.emplace_back(key, value);
    });
    return pairs;
}

int ClientConfiguration::declare(std::wstring declaration, std::wstring& /*message: not written*/) {
    // Fewer than 2 characters before the first NUL declare nothing; the first
    // two tell, without measuring a long declaration.
    const wchar_t* const text = declaration.c_str();
    if (text[0] == L'\0' || text[1] == L'\0') {
        return 0;
    }
    const wchar_t separator = text[0];
    // The working buffer is this call's own copy of the declaration: the
    // record text starts after the separator and ends at the first NUL, where
    // the split stops. The split writes into it in place; it is released with
    // the parameter on every way out.
    KVPList pairs = kvpsplit(separator, &declaration[1]);

    for (const auto& [key, value] : pairs) {
        if (equals(key, L"FORCE_CONFIGURE")) {
            if (equals(value, L"YES")) {
                forceConfigure_ = true;
            }
        } else if (equals(key, L"CVUSER_DOMAIN")) {
            account_.domain_ = value;
        } else if (equals(key, L"CVUSER_NAME")) {
            account_.username_ = value;
        } else if (equals(key, L"CVUSER_PWD")) {
            account_.password_ = value;
        }
    }
    cvclientcfg::deliverPairs(getApplications(), std::move(pairs));
    return 0;
}
