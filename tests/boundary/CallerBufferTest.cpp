// The caller-buffer convention as a C++ caller sees it: getDiscoveredUIDs
// hands out, releaseBuffer takes back.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "NamedCases.h"
#include "TestLocales.h"
#include "cvclientcfg.h"

namespace cvclientcfg::test {
namespace {

class DiscoveredUidsInLocale : public ::testing::TestWithParam<const char*> {};

// The UIDs are ASCII, so every locale whose encoding holds the ASCII letters
// gives the same eleven bytes.
TEST_P(DiscoveredUidsInLocale, HandsOutTheUidListAndItsNulOnly) {
    const std::string locale = GetParam();
    CVCLIENTCFG_SKIP_WITHOUT_LOCALE(locale);
    // Must be in place before the library call, because each conversion takes its locale from the
    // environment at the time of the call.
    ScopedEnvironment environment;
    environment.onlyLocale("LC_ALL", locale);

    // The variable starts out pointing at an array that was not allocated with new[]. The call
    // must replace the pointer without releasing or writing to the old target.
    char earlier[] = "earlier";
    char* uids = earlier;
    ASSERT_EQ(getDiscoveredUIDs(&uids), 0UL);
    ASSERT_NE(uids, nullptr);
    ASSERT_NE(uids, earlier);
    EXPECT_STREQ(earlier, "earlier");
    // Ten letters plus the terminating NUL make the eleven bytes. Building both strings with an
    // explicit length brings the NUL into the comparison.
    EXPECT_EQ(std::string(uids, std::strlen(uids) + 1), std::string("FSSTANDARD", 11));
    EXPECT_EQ(releaseBuffer(&uids), 0UL);
    EXPECT_EQ(uids, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Locales, DiscoveredUidsInLocale,
                         ::testing::Values("C", "POSIX", "C.UTF-8", latin1Locale),
                         caseName);

TEST(ReleaseBuffer, AcceptsANullAddressAndANullVariable) {
    EXPECT_EQ(releaseBuffer(nullptr), 0UL);
    char* empty = nullptr;
    EXPECT_EQ(releaseBuffer(&empty), 0UL);
    EXPECT_EQ(empty, nullptr);
}

TEST(ReleaseBuffer, SecondReleaseOfTheSameVariableDoesNothing) {
    char* uids = nullptr;
    ASSERT_EQ(getDiscoveredUIDs(&uids), 0UL);
    ASSERT_EQ(releaseBuffer(&uids), 0UL);
    ASSERT_EQ(uids, nullptr);
    // The first release set the variable to null, so this call returns before any delete. A second
    // copy of the pointer would not have that protection.
    EXPECT_EQ(releaseBuffer(&uids), 0UL);
    EXPECT_EQ(uids, nullptr);
}

TEST(ReleaseBuffer, TakesBackABufferOfTheConversionFunction) {
    char* text = nullptr;
    // This function allocates with new[], as getDiscoveredUIDs does, which is what the delete[] in
    // releaseBuffer requires.
    ASSERT_EQ(_xp_wcstombs(&text, L"abc"), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(releaseBuffer(&text), 0UL);
    EXPECT_EQ(text, nullptr);
}

}  // namespace
}  // namespace cvclientcfg::test
