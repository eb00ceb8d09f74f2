// The declaration string: its split into key/value pairs, the declare phase,
// and the join that builds a declaration from records.
#include "DeclarationString.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ClientConfiguration.h"
#include "ConfigurationRun.h"
#include "TextConversion.h"
#include "cvclientcfg_status.h"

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
        return CVCLIENTCFG_STATUS_OK;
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
    return CVCLIENTCFG_STATUS_OK;
}

namespace cvclientcfg {
namespace {

constexpr std::uint32_t codePointLimit = 0x110000;

// The separators a person writing a declaration would choose come first, so
// that a declaration stays readable whenever one of them is free.
constexpr wchar_t preferredSeparators[] = L";|,:#!/~^&%@+*$?'`\"<>";

bool isPreferred(std::uint32_t code) {
    return code != 0 && code < 128 && std::wcschr(preferredSeparators, static_cast<wchar_t>(code)) != nullptr;
}

bool isLineEnd(std::uint32_t code) { return code == '\n' || code == '\r'; }

// A character's code point; wchar_t is signed, and no character is negative.
std::uint32_t codeOf(wchar_t character) { return static_cast<std::make_unsigned_t<wchar_t>>(character); }

// Calls offer(code) for every character that may separate, in the order of
// preference, until it returns true; returns whether it did. "=" would end
// keys, NUL would end the text; neither is offered.
template <class Offer>
bool forEachCandidate(Offer&& offer) {
    for (const wchar_t* preferred = preferredSeparators; *preferred != L'\0'; ++preferred) {
        if (offer(codeOf(*preferred))) {
            return true;
        }
    }
    const auto offerOtherAscii = [&offer](std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t code = first; code <= last; ++code) {
            if (code != '=' && !isPreferred(code) && !isLineEnd(code) && offer(code)) {
                return true;
            }
        }
        return false;
    };
    if (offerOtherAscii(0x20, 0x7e) || offerOtherAscii(0x01, 0x1f) || offerOtherAscii(0x7f, 0x7f)) {
        return true;
    }
    for (std::uint32_t code = 0x80; code < codePointLimit; ++code) {
        const bool surrogate = code >= 0xd800 && code <= 0xdfff;
        if (!surrogate && offer(code)) {
            return true;
        }
    }
    return offer('\n') || offer('\r');
}

// Which characters the records hold. Beyond ASCII the records are looked at
// only when every ASCII character is taken, which real records never do.
class PresentCharacters {
public:
    explicit PresentCharacters(const std::wstring& text) : text_(text) {
        for (const wchar_t character : text) {
            const std::uint32_t code = codeOf(character);
            if (code < ascii_.size()) {
                ascii_[code] = true;
            }
        }
    }

    bool contains(std::uint32_t code) {
        if (code < ascii_.size()) {
            return ascii_[code];
        }
        if (others_.empty()) {
            others_.assign(codePointLimit, false);
            for (const wchar_t character : text_) {
                const std::uint32_t other = codeOf(character);
                if (other >= ascii_.size() && other < codePointLimit) {
                    others_[other] = true;
                }
            }
        }
        return others_[code];
    }

private:
    const std::wstring& text_;
    std::array<bool, 128> ascii_{};
    std::vector<bool> others_;
};

// Whether the calling thread's locale writes the character and reads it
// back as itself: only then does configureClient find the separator where
// it was put.
bool roundTrips(wchar_t character) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t writeState{};
    const std::size_t written = std::wcrtomb(bytes, character, &writeState);
    if (written == static_cast<std::size_t>(-1) || written == 0) {
        return false;
    }
    std::mbstate_t readState{};
    wchar_t read = L'\0';
    return std::mbrtowc(&read, bytes, written, &readState) == written && read == character;
}

}  // namespace

int joinRecords(const EnvironmentCtypeScope& locale, const char* const* records, std::size_t count,
                std::wstring& declaration) {
    // In the encodings in use every character takes at least one byte: the
    // byte count bounds the text's length, so the text is allocated once.
    std::size_t bytes = count + 1;
    for (std::size_t i = 0; i < count; ++i) {
        bytes += std::strlen(records[i]);
    }
    // A NUL stands where a separator goes: no converted record holds one.
    std::wstring joined;
    joined.reserve(bytes);
    std::wstring record;
    for (std::size_t i = 0; i < count; ++i) {
        const int status = toWide(locale, records[i], record);
        if (status != 0) {
            return status;
        }
        joined += L'\0';
        joined += record;
    }
    if (count == 0) {
        joined += L'\0';
    }
    PresentCharacters present(joined);
    wchar_t separator = L'\0';
    const bool found = forEachCandidate([&present, &separator](std::uint32_t code) {
        const auto character = static_cast<wchar_t>(code);
        if (present.contains(code) || !roundTrips(character)) {
            return false;
        }
        separator = character;
        return true;
    });
    if (!found) {
        return ENOSPC;
    }
    std::replace(joined.begin(), joined.end(), L'\0', separator);
    declaration.swap(joined);
    return 0;
}

}  // namespace cvclientcfg
