// The boundary conversions on arbitrary input, against the encoding model in
// Utf8Model.h. The first byte picks direction and locale:
//   0: bytes to wide in C.UTF-8   1: bytes to wide in C
//   2: wide to bytes in C.UTF-8   3: wide to bytes in C
// (for the wide directions the rest is read four bytes per character, any
// value, NULs included: conversion stops at the first one).
// Text that the encoding holds converts and converts back to the same text;
// text it cannot hold gives EILSEQ, leaves the wide target as it was and
// hands out no buffer. Code points above U+10FFFF, which glibc still takes
// in their old long UTF-8 forms, may go either way but must round-trip when
// they convert. In the C locale glibc drops the Unicode tag characters
// (U+E0000 to U+E007F) rather than failing on them.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "Utf8Model.h"
#include "cvclientcfg.h"

namespace cvclientcfg::fuzz {
namespace {

const std::wstring untouched = L"target before the call";

enum class Expect { converts, fails, either };

void bytesToWide(bool utf8, std::string bytes) {
    bytes = bytes.substr(0, bytes.find('\0'));
    Expect expect = Expect::fails;
    std::wstring decoded;
    if (utf8) {
        const Utf8Decoded model = decodeUtf8(bytes);
        decoded = model.text;
        expect = model.verdict == Utf8Verdict::valid      ? Expect::converts
                 : model.verdict == Utf8Verdict::extended ? Expect::either
                                                                     : Expect::fails;
    } else if (isAscii(bytes)) {
        decoded.assign(bytes.begin(), bytes.end());
        expect = Expect::converts;
    }

    std::wstring target = untouched;
    const int result = _xp_mbstowcs(target, &bytes[0]);
    if (result != 0) {
        FUZZ_CHECK(expect != Expect::converts);
        FUZZ_CHECK(result == EILSEQ);
        FUZZ_CHECK(target == untouched);
        return;
    }
    FUZZ_CHECK(expect != Expect::fails);
    FUZZ_CHECK(target == decoded);

    char* back = nullptr;
    FUZZ_CHECK(_xp_wcstombs(&back, target) == 0);
    FUZZ_CHECK(back != nullptr);
    FUZZ_CHECK(std::string(back) == bytes);
    releaseBuffer(&back);
}

void wideToBytes(bool utf8, const std::uint8_t* data, std::size_t size) {
    std::wstring text;
    for (std::size_t i = 0; i + sizeof(wchar_t) <= size; i += sizeof(wchar_t)) {
        wchar_t character = 0;
        std::memcpy(&character, data + i, sizeof(wchar_t));
        text.push_back(character);
    }
    const std::wstring converted = text.substr(0, text.find(L'\0'));
    Expect expect = Expect::converts;
    std::string encoded;
    if (utf8) {
        for (wchar_t character : converted) {
            const auto value = static_cast<std::int64_t>(character);
            if (value < 0 || (value >= 0xD800 && value <= 0xDFFF)) {
                expect = Expect::fails;
                break;
            }
            if (!isScalarValue(character)) {
                expect = Expect::either;
            }
        }
        if (expect == Expect::converts) {
            encoded = encodeUtf8(converted);
        }
    } else {
        // glibc drops the Unicode tag characters when it converts to a
        // charset without them, instead of failing; either is fine here.
        for (wchar_t character : converted) {
            if (isUnicodeTag(character)) {
                expect = Expect::either;
            } else if (static_cast<std::uint32_t>(character) < 0x80) {
                encoded.push_back(static_cast<char>(character));
            } else {
                expect = Expect::fails;
                break;
            }
        }
    }

    char sentinel = 0;
    char* buffer = &sentinel;
    const int result = _xp_wcstombs(&buffer, text);
    if (result != 0) {
        FUZZ_CHECK(expect != Expect::converts);
        FUZZ_CHECK(result == EILSEQ);
        FUZZ_CHECK(buffer == nullptr);
        return;
    }
    FUZZ_CHECK(expect != Expect::fails);
    FUZZ_CHECK(buffer != nullptr && buffer != &sentinel);
    std::wstring back = untouched;
    FUZZ_CHECK(_xp_mbstowcs(back, buffer) == 0);
    if (utf8) {
        if (expect == Expect::converts) {
            FUZZ_CHECK(std::string(buffer) == encoded);
        }
        FUZZ_CHECK(back == converted);
    } else {
        FUZZ_CHECK(std::string(buffer) == encoded);
        FUZZ_CHECK(back == std::wstring(encoded.begin(), encoded.end()));
    }
    releaseBuffer(&buffer);
}

// One input: every expectation holds, or the process aborts.
int checkOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const unsigned mode = data[0] % 4U;
    const bool utf8 = mode == 0 || mode == 2;
    ::setenv("LC_ALL", utf8 ? "C.UTF-8" : "C", 1);
    if (mode < 2) {
        bytesToWide(utf8, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    } else {
        wideToBytes(utf8, data + 1, size - 1);
    }
    return 0;
}

}  // namespace
}  // namespace cvclientcfg::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return cvclientcfg::fuzz::checkOneInput(data, size);
}
