// configureClient through the C interface of the shared library.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <tuple>

#include "NamedCases.h"
#include "TestLocales.h"
#include "cvclientcfg.h"

namespace cvclientcfg::test {
namespace {

// Only LC_ALL decides, and only installed locales are needed. LOCPATH stays
// unset: with it set, glibc's newlocale leaves its copy of the search path
// unfreed, which LeakSanitizer reports against the test.
void useLocale(ScopedEnvironment& environment, const std::string& locale) {
    environment.onlyLocale("LC_ALL", locale).unset("LOCPATH");
}

// The inherited name comes first in each initializer and labels the generated test; text is what
// configureClient receives.
struct Declaration : NamedCase {
    const char* text;
};

// All entries are plain ASCII, so they convert in both locales the suite runs under. Malformed
// records and unknown keys are included because they too must yield zero and an empty message.
const Declaration declarations[] = {
    {"Empty", ""},
    {"SeparatorOnly", ";"},
    {"EmptyRecord", ";;"},
    {"FileSystem", ";FILESYSTEM=STANDARD"},
    {"FileSystemComma", ",FILESYSTEM=STANDARD"},
    {"Force", ";FORCE_CONFIGURE=YES"},
    {"ForceAndFileSystem", ";FORCE_CONFIGURE=YES;FILESYSTEM=STANDARD"},
    {"Account", ";CVUSER_DOMAIN=CORP;CVUSER_NAME=operator;CVUSER_PWD=s3cret"},
    {"EmptyAccount", ";CVUSER_DOMAIN=;CVUSER_NAME=;CVUSER_PWD="},
    {"WorkedExample", ";FORCE_CONFIGURE=YES;;CVUSER_DOMAIN=CORP;CVUSER_NAME=operator;FILESYSTEM=STANDARD;NOTE=a=b;"},
    {"Garbage", "garbage"},
    {"RecordsWithoutEquals", ";A;B;C"},
    {"EqualsSeparator", "=A=B=C"},
    {"UnusedAgentKeys", "|FILESYSTEM=WINDOWS|FILESYSTEM_UID=FSWINDOWS|FILESYSTEM_GRT=YES|X"},
};

class ConfigureClientRun : public ::testing::TestWithParam<std::tuple<std::string, Declaration>> {};

TEST_P(ConfigureClientRun, YieldsZeroAndAnEmptyMessageThatReleaseBufferTakesBack) {
    ScopedEnvironment environment;
    useLocale(environment, std::get<0>(GetParam()));
    // Starting from a non-null pointer shows that the call replaces it. The assertions stop the
    // test before releaseBuffer could be given this local array.
    char earlier[] = "earlier";
    char* message = earlier;

    EXPECT_EQ(configureClient(std::get<1>(GetParam()).text, &message), 0UL);
    ASSERT_NE(message, nullptr);
    ASSERT_NE(message, earlier);
    EXPECT_STREQ(message, "");
    EXPECT_EQ(releaseBuffer(&message), 0UL);
    EXPECT_EQ(message, nullptr);
}

// Two locales times 14 declarations make 28 runs.
INSTANTIATE_TEST_SUITE_P(
    Declarations, ConfigureClientRun,
    ::testing::Combine(::testing::Values(std::string("C"), std::string("C.UTF-8")), ::testing::ValuesIn(declarations)),
    caseName);

// The name holds a two-byte character and the password a three-byte one, both valid UTF-8.
TEST(ConfigureClient, TakesNonAsciiTextInAUtf8Locale) {
    ScopedEnvironment environment;
    useLocale(environment, "C.UTF-8");
    char* message = nullptr;
    EXPECT_EQ(configureClient(";CVUSER_NAME=J\xc3\xbcrgen;CVUSER_PWD=\xe2\x82\xac;FILESYSTEM=STANDARD", &message), 0UL);
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message, "");
    releaseBuffer(&message);
}

// On EINVAL the caller's pointer stays as it was, so there is no buffer to release.
TEST(ConfigureClient, NullArgumentsGiveEinvalAndHandOutNothing) {
    char earlier[] = "earlier";
    char* message = earlier;
    EXPECT_EQ(configureClient(nullptr, &message), static_cast<unsigned long>(EINVAL));
    EXPECT_EQ(message, earlier);
    EXPECT_EQ(configureClient(";FILESYSTEM=STANDARD", nullptr), static_cast<unsigned long>(EINVAL));
    EXPECT_EQ(configureClient(nullptr, nullptr), static_cast<unsigned long>(EINVAL));
}

// Unlike the null-argument case, a failed conversion still hands out an empty buffer that the
// caller must release. The bad bytes stand at the start, in the middle and at the end: 0xff never
// occurs in UTF-8, 0xc3 followed by 0x28 lacks its continuation byte, and a final 0xc3 is cut
// short. The valid records beside them do not rescue the call.
TEST(ConfigureClient, AnUnconvertibleDeclarationGivesEilseqAndAnEmptyMessage) {
    ScopedEnvironment environment;
    useLocale(environment, "C.UTF-8");
    for (const char* declaration : {"\xff;FILESYSTEM=STANDARD", ";FORCE_CONFIGURE=YES;CVUSER_NAME=\xc3\x28",
                                    ";FILESYSTEM=STANDARD;\xc3"}) {
        SCOPED_TRACE(declaration);
        char earlier[] = "earlier";
        char* message = earlier;
        EXPECT_EQ(configureClient(declaration, &message), static_cast<unsigned long>(EILSEQ));
        ASSERT_NE(message, nullptr);
        ASSERT_NE(message, earlier);
        EXPECT_STREQ(message, "");
        EXPECT_EQ(releaseBuffer(&message), 0UL);
        EXPECT_EQ(message, nullptr);
    }
}

}  // namespace
}  // namespace cvclientcfg::test
