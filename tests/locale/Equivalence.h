// Every conversion of the library beside the reference, in the environment as
// it is at the call, with the host's locale compared around each call.
#ifndef CVCLIENTCFG_TESTS_LOCALE_EQUIVALENCE_H
#define CVCLIENTCFG_TESTS_LOCALE_EQUIVALENCE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostLocale.h"
#include "ReferenceConversion.h"
#include "cvclientcfg.h"

namespace cvclientcfg_test {

// ASCII, U+00E9 and U+20AC, which C, Latin-1 and UTF-8 each treat apart, and
// Unicode tag characters, which UTF-8 encodes and 8-bit charsets drop.
inline const std::vector<std::wstring>& wideSamples() {
    static const std::vector<std::wstring> samples = {
        L"", L"plain ASCII", L"caf\u00e9", L"abc \u00e9 \u20ac", L"\U000E0001\U000E0041\U000E0042x",
        L"\U000E0001\U000E0002\U000E0003"};
    return samples;
}

// The same texts in the encodings in play, and bytes that are no UTF-8.
inline const std::vector<std::string>& byteSamples() {
    static const std::vector<std::string> samples = {"", "plain ASCII", "caf\xc3\xa9 \xe2\x82\xac", "caf\xe9",
                                                     "\xff\xfe"};
    return samples;
}

inline Narrowed libraryNarrow(const std::wstring& text) {
    char* buffer = nullptr;
    const int error = _xp_wcstombs(&buffer, text);
    Narrowed result{error, buffer != nullptr ? std::optional<std::string>(buffer) : std::nullopt};
    releaseBuffer(&buffer);
    return result;
}

inline Widened libraryWiden(const std::string& bytes, const std::wstring& before) {
    std::wstring target = before;
    std::string source = bytes;
    const int error = _xp_mbstowcs(target, &source[0]);
    return {error, target};
}

inline Narrowed libraryUids() {
    char* buffer = nullptr;
    const auto error = static_cast<int>(getDiscoveredUIDs(&buffer));
    Narrowed result{error, buffer != nullptr ? std::optional<std::string>(buffer) : std::nullopt};
    releaseBuffer(&buffer);
    return result;
}

// Runs every conversion through the library and the reference and expects
// the same outcome, byte for byte, and the host's locale as it was.
inline void expectEquivalentConversions() {
    const ReferenceLocale reference;
    SCOPED_TRACE(reference.madeFromEnvironment() ? "the environment names an installed locale"
                                                 : "the environment names no usable locale");
    const HostLocale host = HostLocale::now();
    for (const std::wstring& text : wideSamples()) {
        SCOPED_TRACE((testing::Message() << "_xp_wcstombs of " << Widened{0, text}));
        EXPECT_EQ(libraryNarrow(text), reference.narrow(text));
        EXPECT_EQ(HostLocale::now(), host);
    }
    const std::wstring before = L"earlier content";
    for (const std::string& bytes : byteSamples()) {
        SCOPED_TRACE((testing::Message() << "_xp_mbstowcs of " << Narrowed{0, bytes}));
        EXPECT_EQ(libraryWiden(bytes, before), reference.widen(bytes, before));
        EXPECT_EQ(HostLocale::now(), host);
    }
    {
        SCOPED_TRACE("getDiscoveredUIDs");
        EXPECT_EQ(libraryUids(), reference.narrow(L"FSSTANDARD"));
        EXPECT_EQ(HostLocale::now(), host);
    }
}

}  // namespace cvclientcfg_test

#endif  // CVCLIENTCFG_TESTS_LOCALE_EQUIVALENCE_H
