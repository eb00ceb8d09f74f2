// joinRecords on arbitrary records, against a model of the separator's
// choice written from the order the header gives: the separator is the
// first character of that order that no record holds, so every character
// before it in the order is held by some record; the declaration is the
// separator before each record, and reads back as exactly the records.
//
// Input: the first byte picks the locale that the environment names (odd:
// C.UTF-8, even: C); the rest is the records, one after another, each ended
// by a NUL byte or the end of the input.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "cvclientcfg.h"

namespace cvclientcfg::fuzz {
namespace {

const std::wstring preferred = L";|,:#!/~^&%@+*$?'`\"<>";

// The ASCII part of the order, line ends last.
std::vector<wchar_t> asciiOrder() {
    std::vector<wchar_t> order(preferred.begin(), preferred.end());
    const auto add = [&order](int first, int last) {
        for (int code = first; code <= last; ++code) {
            const auto character = static_cast<wchar_t>(code);
            if (character != L'=' && character != L'\n' && character != L'\r' &&
                preferred.find(character) == std::wstring::npos) {
                order.push_back(character);
            }
        }
    };
    add(0x20, 0x7e);
    add(0x01, 0x1f);
    add(0x7f, 0x7f);
    return order;
}

std::wstring wide(const std::string& text) {
    std::wstring converted;
    FUZZ_CHECK(_xp_mbstowcs(converted, const_cast<char*>(text.c_str())) == 0);
    return converted;
}

// One input: every expectation holds, or the process aborts.
int checkOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool utf8 = (data[0] & 1U) != 0;
    ::setenv("LC_ALL", utf8 ? "C.UTF-8" : "C", 1);
    std::vector<std::string> records;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    for (std::size_t start = 0; start < rest.size();) {
        const std::size_t end = std::min(rest.find('\0', start), rest.size());
        records.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    std::vector<const char*> pointers;
    bool allConvert = true;
    std::set<wchar_t> held;
    for (const std::string& record : records) {
        pointers.push_back(record.c_str());
        std::wstring converted;
        if (_xp_mbstowcs(converted, const_cast<char*>(record.c_str())) != 0) {
            allConvert = false;
        }
        held.insert(converted.begin(), converted.end());
    }

    char unused = 0;
    char* declaration = &unused;
    const unsigned long status = joinRecords(pointers.data(), pointers.size(), &declaration);
    if (!allConvert) {
        FUZZ_CHECK(status == EILSEQ);
        FUZZ_CHECK(declaration == &unused);
        return 0;
    }
    const std::vector<wchar_t> order = asciiOrder();
    const auto isHeld = [&held](wchar_t character) { return held.count(character) != 0; };
    const bool asciiTaken = std::all_of(order.begin(), order.end(), isHeld);
    if (status == ENOSPC) {
        // Only the C locale, with ASCII alone, can run out.
        FUZZ_CHECK(!utf8 && asciiTaken && isHeld(L'\n') && isHeld(L'\r'));
        FUZZ_CHECK(declaration == &unused);
        return 0;
    }
    FUZZ_CHECK(status == 0);
    FUZZ_CHECK(declaration != nullptr && declaration != &unused);
    const std::string text(declaration);
    releaseBuffer(&declaration);

    const std::wstring joined = wide(text);
    FUZZ_CHECK(!joined.empty());
    const wchar_t separator = joined[0];
    FUZZ_CHECK(separator != L'=' && separator != L'\0' && !isHeld(separator));
    // Every character before the separator in the order is held.
    const auto inAscii = std::find(order.begin(), order.end(), separator);
    if (inAscii != order.end()) {
        FUZZ_CHECK(std::all_of(order.begin(), inAscii, isHeld));
    } else {
        FUZZ_CHECK(asciiTaken);
        if (separator == L'\n' || separator == L'\r') {
            // In UTF-8 some character beyond ASCII is always free first.
            FUZZ_CHECK(!utf8 && (separator == L'\n' || isHeld(L'\n')));
        } else {
            FUZZ_CHECK(utf8 && separator >= 0x80);
            for (wchar_t code = 0x80; code < separator; ++code) {
                FUZZ_CHECK((code >= 0xd800 && code <= 0xdfff) || isHeld(code));
            }
        }
    }
    // The declaration reads back as exactly the records.
    std::wstring expected(1, separator);
    for (std::size_t i = 0; i < records.size(); ++i) {
        expected += (i == 0 ? L"" : std::wstring(1, separator)) + wide(records[i]);
    }
    FUZZ_CHECK(joined == expected);
    // The same records give the same declaration.
    char* again = nullptr;
    FUZZ_CHECK(joinRecords(pointers.data(), pointers.size(), &again) == 0);
    FUZZ_CHECK(again != nullptr && text == again);
    releaseBuffer(&again);
    return 0;
}

}  // namespace
}  // namespace cvclientcfg::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return cvclientcfg::fuzz::checkOneInput(data, size);
}
