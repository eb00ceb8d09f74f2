// The declaration string: its split into key/value pairs and the declare phase.
#include <array>
#include <cstddef>
#include <cwchar>
#include <string>
#include <utility>

#include "ClientConfiguration.h"
#include "ConfigurationRun.h"

namespace {

// forEachRecord (below) with "=" as the separator: every "=" ends a key or
// a value, so keys and values take turns.
template <class OnPair>
void forEachAlternatingRecord(wchar_t* text, OnPair& onPair) {
    wchar_t* cursor = text;
    while (*cursor != L'\0') {
        if (*cursor == L'=') {
            ++cursor;
            continue;
        }
        wchar_t* keyEnd = cursor;
        while (*keyEnd != L'\0' && *keyEnd != L'=') {
            ++keyEnd;
        }
        if (*keyEnd == L'\0') {
            return;  // a last record without "="
        }
        wchar_t* value = keyEnd + 1;
        wchar_t* valueEnd = value;
        while (*valueEnd != L'\0' && *valueEnd != L'=') {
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

// Walks the records of text without writing to it. A record runs up to the
// next separator or the end of the text; its key ends at its first "=". For
// every record that has a key, onPair(key, keyEnd, value, valueEnd) is called,
// keyEnd pointing at the "=" and valueEnd at the separator or NUL after the
// value. A record without "=" is passed over. With "=" as the separator the
// "=" that ends a key is a separator too, so keys and values take turns.
template <class OnPair>
void forEachRecord(wchar_t separator, wchar_t* text, OnPair&& onPair) {
    if (separator == L'=') {
        forEachAlternatingRecord(text, onPair);
        return;
    }
    // The C library's searches for one character run over whole vectors: a
    // record is found by its separator, its key by the "=" inside it.
    wchar_t* cursor = text;
    while (true) {
        while (*cursor == separator) {
            ++cursor;
        }
        if (*cursor == L'\0') {
            return;
        }
        wchar_t* recordEnd = std::wcschr(cursor, separator);
        if (recordEnd == nullptr) {
            recordEnd = cursor + std::wcslen(cursor);
        }
        const bool lastRecord = *recordEnd == L'\0';
        wchar_t* keyEnd = std::wmemchr(cursor, L'=', static_cast<std::size_t>(recordEnd - cursor));
        if (keyEnd != nullptr) {
            onPair(cursor, keyEnd, keyEnd + 1, recordEnd);
        }
        if (lastRecord) {
            return;
        }
        cursor = recordEnd + 1;
    }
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
    // The list is kept at its exact size: a long declaration would otherwise
    // leave up to half its storage unused. So the pairs are counted first;
    // the first few are noted on the way, which for a short declaration (the
    // usual kind) spares a second walk.
    struct Found {
        wchar_t* key;
        wchar_t* keyEnd;
        wchar_t* value;
        wchar_t* valueEnd;
    };
    constexpr std::size_t noted = 32;
    // Entries are read only once written: zeroing them would cost the short
    // declaration what the noting saves.
    std::array<Found, noted> first;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    std::size_t count = 0;
    forEachRecord(separator, text, [&](wchar_t* key, wchar_t* keyEnd, wchar_t* value, wchar_t* valueEnd) {
        if (count < noted) {
            first[count] = {key, keyEnd, value, valueEnd};
        }
        ++count;
    });
    pairs.reserve(count);
    const auto take = [&pairs](wchar_t* key, wchar_t* keyEnd, wchar_t* value, wchar_t* valueEnd) {
        *keyEnd = L'\0';
        *valueEnd = L'\0';
        pairs.emplace_back(key, value);
    };
    if (count <= noted) {
        for (std::size_t i = 0; i < count; ++i) {
            take(first[i].key, first[i].keyEnd, first[i].value, first[i].valueEnd);
        }
    } else {
        forEachRecord(separator, text, take);
    }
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
