// The two conversion functions at the boundary, in the locale the environment
// names.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "NamedCases.h"
#include "TestLocales.h"
#include "cvclientcfg.h"

namespace cvclientcfg::test {
namespace {

// Runs a case with LC_ALL naming `locale` (and nothing else naming one).
class InLocale {
public:
    explicit InLocale(const std::string& locale) { environment_.onlyLocale("LC_ALL", locale); }

private:
    ScopedEnvironment environment_;
};

// ---- multibyte to wide --------------------------------------------------

struct ToWideCase : NamedCase {
    const char* locale;
    std::string source;
    std::wstring before;  // what the target held
    std::wstring expected;
};

class ToWide : public ::testing::TestWithParam<ToWideCase> {};

TEST_P(ToWide, ReplacesTheTargetWithTheConvertedText) {
    const ToWideCase& c = GetParam();
    CVCLIENTCFG_SKIP_WITHOUT_LOCALE(c.locale);
    const InLocale locale(c.locale);
    std::wstring target = c.before;
    std::string source = c.source;
    EXPECT_EQ(_xp_mbstowcs(target, source.data()), 0);
    EXPECT_EQ(target, c.expected);
    EXPECT_EQ(target.size(), c.expected.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToWide,
    ::testing::Values(ToWideCase{"EmptyEmptiesAFullTarget", "C.UTF-8", "", L"earlier content", L""},
                      ToWideCase{"EmptyInTheCLocale", "C", "", L"x", L""},
                      ToWideCase{"AsciiIsExactlyItsCharacters", "C.UTF-8", "abc", L"longer earlier", L"abc"},
                      ToWideCase{"AsciiInTheCLocale", "C", "abc", L"", L"abc"},
                      ToWideCase{"Utf8SequencesBecomeOneCharacterEach", "C.UTF-8", "\xC3\xA9t\xE2\x82\xAC",
                                 L"", L"\u00e9t\u20ac"},
                      ToWideCase{"Latin1BytesAreTheirOwnCodePoints", latin1Locale, "\xE9\xFF", L"", L"\u00e9\u00ff"}),
    caseName);

struct InvalidSourceCase : NamedCase {
    const char* locale;
    std::string source;
};

class ToWideOfInvalidSource : public ::testing::TestWithParam<InvalidSourceCase> {};

TEST_P(ToWideOfInvalidSource, GivesEilseqAndLeavesTheTargetAsItWas) {
    const InvalidSourceCase& c = GetParam();
    const InLocale locale(c.locale);
    std::wstring target = L"kept";
    std::string source = c.source;
    EXPECT_EQ(_xp_mbstowcs(target, source.data()), EILSEQ);
    EXPECT_EQ(target, L"kept");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToWideOfInvalidSource,
    ::testing::Values(InvalidSourceCase{"ByteThatCannotStartUtf8", "C.UTF-8", "\xFF"},
                      InvalidSourceCase{"StrayContinuationByteInside", "C.UTF-8", "a\x80z"},
                      InvalidSourceCase{"SequenceCutOffByTheEnd", "C.UTF-8", "ab\xC3"},
                      InvalidSourceCase{"LeadByteWithoutContinuation", "C.UTF-8", "\xC3("},
                      InvalidSourceCase{"HighByteInTheCLocale", "C", "\xE9"}),
    caseName);

// ---- wide to multibyte --------------------------------------------------

struct ToBufferCase : NamedCase {
    const char* locale;
    std::wstring text;
    std::string expected;  // the bytes before the NUL
};

class ToCallerBuffer : public ::testing::TestWithParam<ToBufferCase> {};

TEST_P(ToCallerBuffer, HandsOutTheBytesAndOneNul) {
    const ToBufferCase& c = GetParam();
    CVCLIENTCFG_SKIP_WITHOUT_LOCALE(c.locale);
    const InLocale locale(c.locale);
    char earlier[] = "earlier";
    char* buffer = earlier;
    EXPECT_EQ(_xp_wcstombs(&buffer, c.text), 0);
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(buffer, earlier);
    EXPECT_STREQ(earlier, "earlier");
    EXPECT_EQ(std::string(buffer, std::strlen(buffer) + 1), c.expected + '\0');
    releaseBuffer(&buffer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToCallerBuffer,
    ::testing::Values(ToBufferCase{"EmptyGivesOneNul", "C.UTF-8", L"", ""},
                      ToBufferCase{"EmptyGivesOneNulInTheCLocale", "C", L"", ""},
                      ToBufferCase{"AsciiInTheCLocale", "C", L"abc", "abc"},
                      ToBufferCase{"EAcuteIsTwoBytesInUtf8", "C.UTF-8", L"\u00e9", "\xC3\xA9"},
                      ToBufferCase{"EuroIsThreeBytesInUtf8", "C.UTF-8", L"\u20ac", "\xE2\x82\xAC"},
                      ToBufferCase{"EAcuteIsOneByteInLatin1", latin1Locale, L"\u00e9", "\xE9"},
                      ToBufferCase{"StopsAtTheFirstNul", "C.UTF-8", std::wstring(L"ab\0cd", 5), "ab"}),
    caseName);

struct UnrepresentableCase : NamedCase {
    const char* locale;
    std::wstring text;
};

class ToCallerBufferOfUnrepresentable : public ::testing::TestWithParam<UnrepresentableCase> {};

TEST_P(ToCallerBufferOfUnrepresentable, GivesEilseqAndNullInTheVariable) {
    const UnrepresentableCase& c = GetParam();
    CVCLIENTCFG_SKIP_WITHOUT_LOCALE(c.locale);
    const InLocale locale(c.locale);
    char earlier[] = "earlier";
    char* buffer = earlier;
    EXPECT_EQ(_xp_wcstombs(&buffer, c.text), EILSEQ);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_STREQ(earlier, "earlier");
    EXPECT_EQ(releaseBuffer(&buffer), 0UL);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToCallerBufferOfUnrepresentable,
    ::testing::Values(UnrepresentableCase{"EuroInTheCLocale", "C", L"\u20ac"},
                      UnrepresentableCase{"EAcuteInTheCLocale", "C", L"ab\u00e9"},
                      UnrepresentableCase{"EuroInLatin1", latin1Locale, L"x\u20ac"}),
    caseName);

// ---- null arguments -----------------------------------------------------

TEST(NullArguments, AreAnsweredWithEinvalAndChangeNothing) {
    const InLocale locale("C.UTF-8");

    std::wstring target = L"kept";
    EXPECT_EQ(_xp_mbstowcs(target, nullptr), EINVAL);
    EXPECT_EQ(target, L"kept");

    EXPECT_EQ(_xp_wcstombs(nullptr, L"abc"), EINVAL);
    EXPECT_EQ(getDiscoveredUIDs(nullptr), static_cast<unsigned long>(EINVAL));

    char earlier[] = "earlier";
    char* message = earlier;
    EXPECT_EQ(configureClient(nullptr, &message), static_cast<unsigned long>(EINVAL));
    EXPECT_EQ(message, earlier);
    EXPECT_EQ(configureClient(";FILESYSTEM=STANDARD", nullptr), static_cast<unsigned long>(EINVAL));
}

}  // namespace
}  // namespace cvclientcfg::test
