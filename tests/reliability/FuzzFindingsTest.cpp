// Inputs the fuzzers found that once broke the library, kept as tests.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "TestLocales.h"
#include "cvclientcfg.h"

namespace cvclientcfg::test {
namespace {

// glibc drops the Unicode tag characters (U+E0000 to U+E007F) when it
// converts to ASCII; converting into a limit of exactly the measured length
// then aborted the process on an assertion inside the C library, and so
// did a limit that left fewer wide characters to read than the text holds.
TEST(FuzzFindings, WideTextLedByCharactersTheCLocaleDropsConverts) {
    ScopedEnvironment environment;
    environment.onlyLocale("LC_ALL", "C");
    const std::wstring texts[] = {
        std::wstring{wchar_t(0xE0008), wchar_t(0xE0000), wchar_t(0x0E)},
        std::wstring{wchar_t(0xE0001), L'a', L'b'},
        std::wstring{wchar_t(0xE007F)},
        std::wstring{wchar_t(0xE0008), wchar_t(0xE0000)},
        std::wstring{L'x', wchar_t(0xE0001), wchar_t(0xE0002), wchar_t(0xE0003), L'y'},
    };
    const std::string expected[] = {"\x0e", "ab", "", "", "xy"};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        char* buffer = nullptr;
        const int result = _xp_wcstombs(&buffer, texts[i]);
        if (result == 0) {
            ASSERT_NE(buffer, nullptr);
            EXPECT_EQ(std::string(buffer), expected[i]);
        } else {
            EXPECT_EQ(result, EILSEQ);
            EXPECT_EQ(buffer, nullptr);
        }
        releaseBuffer(&buffer);
    }
}

}  // namespace
}  // namespace cvclientcfg::test
