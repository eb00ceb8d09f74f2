// The two conversion functions at the boundary, in the locale the environment
// names.
#include <gtest/gtest.h>
#include <locale.h>

#include <cerrno>
#include <cstdlib>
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
    // Lives exactly as long as the InLocale that holds it, so the tests keep a named `locale`
    // object on the stack. An unnamed temporary would be destroyed at the end of its own
    // statement, before the conversion under test runs.
    ScopedEnvironment environment_;
};

// ---- multibyte to wide --------------------------------------------------

struct ToWideCase : NamedCase {
    const char* locale;
    // Raw bytes in the encoding of `locale`, not text in the encoding of this source file; hence
    // the hex escapes in the cases.
    std::string source;
    std::wstring before;  // what the target held
    std::wstring expected;
};

class ToWide : public ::testing::TestWithParam<ToWideCase> {};

// Fills the target with other content first, so that a conversion that appended, or that left the
// tail of a longer text behind, would show up in the comparison.
TEST_P(ToWide, ReplacesTheTargetWithTheConvertedText) {
    const ToWideCase& c = GetParam();
    // Comes before the environment is changed and before the conversion runs, because a case in a
    // locale that is absent would test some other locale instead.
    CVCLIENTCFG_SKIP_WITHOUT_LOCALE(c.locale);
    const InLocale locale(c.locale);
    std::wstring target = c.before;
    // A copy, because the parameter is const and the conversion takes a pointer to non-const char.
    // data() of a std::string ends in a NUL, which is how the conversion knows where the text
    // stops.
    std::string source = c.source;
    EXPECT_EQ(_xp_mbstowcs(target, source.data()), 0);
    EXPECT_EQ(target, c.expected);
    EXPECT_EQ(target.size(), c.expected.size());
}

// In the UTF-8 case six bytes become three characters: C3 A9 gives U+00E9, 't' stays itself, and
// E2 82 AC gives U+20AC. In the Latin-1 case two bytes become two characters with the same
// numbers, E9 and FF.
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

// The first and last character of each UTF-8 sequence length, alone (the
// text that the copying conversion of ASCII would take if its range test
// let a byte too many through) and after ASCII.
INSTANTIATE_TEST_SUITE_P(
    Utf8LengthEdges, ToWide,
    ::testing::Values(ToWideCase{"LastOneByteCharacter", "C.UTF-8", "\x7F", L"x", L"\x7F"},
                      ToWideCase{"LastOneByteCharacterAfterAscii", "C.UTF-8", "a\x7F", L"", L"a\x7F"},
                      ToWideCase{"FirstTwoByteCharacter", "C.UTF-8", "\xC2\x80", L"", L"\u0080"},
                      ToWideCase{"LastTwoByteCharacter", "C.UTF-8", "\xDF\xBF", L"", L"\u07FF"},
                      ToWideCase{"FirstThreeByteCharacter", "C.UTF-8", "\xE0\xA0\x80", L"", L"\u0800"},
                      ToWideCase{"LastThreeByteCharacter", "C.UTF-8", "\xEF\xBF\xBF", L"", L"\uFFFF"},
                      ToWideCase{"FirstFourByteCharacter", "C.UTF-8", "\xF0\x90\x80\x80", L"", L"\U00010000"},
                      ToWideCase{"LastCharacter", "C.UTF-8", "a\xF4\x8F\xBF\xBF", L"", L"a\U0010FFFF"}),
    caseName);

// Carries no expected value: the suites that use it derive the outcome from the suite itself or,
// for sequences past U+10FFFF, from the C library.
struct InvalidSourceCase : NamedCase {
    const char* locale;
    std::string source;
};

class ToWideOfInvalidSource : public ::testing::TestWithParam<InvalidSourceCase> {};

// The rule is all or nothing: even where valid characters precede the bad byte, as the 'a' in
// "a\x80z", none of them may reach the target. There is no skip here, since the cases name just
// C.UTF-8 and C.
TEST_P(ToWideOfInvalidSource, GivesEilseqAndLeavesTheTargetAsItWas) {
    const InvalidSourceCase& c = GetParam();
    const InLocale locale(c.locale);
    std::wstring target = L"kept";
    std::string source = c.source;
    EXPECT_EQ(_xp_mbstowcs(target, source.data()), EILSEQ);
    EXPECT_EQ(target, L"kept");
}

// The reasons differ by case. In "ab\xC3" the terminating NUL stands where a continuation byte is
// due; in "\xC3(" the byte 28 does, and it lies outside 80 to BF; in the C locale E9 is beyond
// ASCII.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToWideOfInvalidSource,
    ::testing::Values(InvalidSourceCase{"ByteThatCannotStartUtf8", "C.UTF-8", "\xFF"},
                      InvalidSourceCase{"StrayContinuationByteInside", "C.UTF-8", "a\x80z"},
                      InvalidSourceCase{"SequenceCutOffByTheEnd", "C.UTF-8", "ab\xC3"},
                      InvalidSourceCase{"LeadByteWithoutContinuation", "C.UTF-8", "\xC3("},
                      InvalidSourceCase{"HighByteInTheCLocale", "C", "\xE9"}),
    caseName);

// Bytes at the edges of the ranges that cannot start a UTF-8 sequence, or
// that start one the encoding forbids; each alone, so that no other byte of
// the text takes it out of the copying conversion of ASCII.
INSTANTIATE_TEST_SUITE_P(
    Utf8FirstByteEdges, ToWideOfInvalidSource,
    ::testing::Values(InvalidSourceCase{"FirstContinuationByteTwice", "C.UTF-8", "\x80\x80"},
                      InvalidSourceCase{"FirstContinuationByte", "C.UTF-8", "\x80"},
                      InvalidSourceCase{"LastContinuationByte", "C.UTF-8", "\xBF"},
                      InvalidSourceCase{"OverlongLeadC0", "C.UTF-8", "\xC0\x80"},
                      InvalidSourceCase{"OverlongLeadC1", "C.UTF-8", "\xC1\xBF"},
                      InvalidSourceCase{"OverlongThreeBytes", "C.UTF-8", "\xE0\x9F\xBF"},
                      InvalidSourceCase{"Surrogate", "C.UTF-8", "\xED\xA0\x80"},
                      InvalidSourceCase{"LeadFF", "C.UTF-8", "\xFF\xFF"}),
    caseName);

// Sequences past U+10FFFF: glibc's UTF-8 takes them as characters beyond
// Unicode, another C library may refuse them. The library converts as the C
// library does, whichever way that goes, byte for byte.
class ToWidePastUnicode : public ::testing::TestWithParam<InvalidSourceCase> {};

// Converts the same bytes twice, first with std::mbstowcs under a locale object made here and then
// with the library, and demands the same status and text. Nothing is hard-coded, so the test holds
// for a C library that accepts these sequences and for one that refuses them.
TEST_P(ToWidePastUnicode, ConvertsAsTheCLibraryDoes) {
    const InvalidSourceCase& c = GetParam();
    const InLocale locale(c.locale);
    const locale_t reference = newlocale(LC_CTYPE_MASK, c.locale, static_cast<locale_t>(nullptr));
    ASSERT_NE(reference, static_cast<locale_t>(nullptr));
    // Switches this thread alone and leaves the process locale as it is. The earlier value is kept
    // because it has to be put back before the library is called.
    const locale_t previous = uselocale(reference);
    // One wide character per source byte is the most that can come out, plus one for the
    // terminating NUL; the four-byte cases therefore get room for five.
    std::wstring expected(c.source.size() + 1, L'\0');
    const std::size_t length = std::mbstowcs(&expected[0], c.source.c_str(), expected.size());
    // errno has to be read directly after the conversion, because the locale calls that follow may
    // overwrite it. mbstowcs reports failure as the largest size_t, not as a negative number.
    const int expectedResult = length == static_cast<std::size_t>(-1) ? errno : 0;
    // The order matters: a locale object must not be freed while a thread still uses it, so the
    // previous locale goes back in first.
    uselocale(previous);
    freelocale(reference);
    // Cuts off the unused zeros behind the converted text. On failure the length is size_t(-1),
    // and resizing to that would throw, so zero is taken instead.
    expected.resize(expectedResult == 0 ? length : 0);
    std::wstring target = L"kept";
    std::string source = c.source;
    EXPECT_EQ(_xp_mbstowcs(target, source.data()), expectedResult);
    EXPECT_EQ(target, expectedResult == 0 ? expected : std::wstring(L"kept"));
}

// Decoded by the four-byte pattern, F4 90 80 80 is 0x110000, the first number past U+10FFFF; F5 80
// 80 80 is 0x140000, and F7 BF BF BF is 0x1FFFFF, the largest number the pattern can hold.
INSTANTIATE_TEST_SUITE_P(Cases, ToWidePastUnicode,
                         ::testing::Values(InvalidSourceCase{"F490", "C.UTF-8", "\xF4\x90\x80\x80"},
                                           InvalidSourceCase{"LeadF5", "C.UTF-8", "\xF5\x80\x80\x80"},
                                           InvalidSourceCase{"LeadF7", "C.UTF-8", "\xF7\xBF\xBF\xBF"}),
                         caseName);

// configureClient hands the declaration to the same conversion: a text that
// is no UTF-8 runs no phase.
class ConfigureOfInvalidSource : public ::testing::TestWithParam<InvalidSourceCase> {};

// Each case makes two calls, once with the bad bytes as the whole declaration and once with them
// inside a value behind well-formed text, so that the refusal doesn't depend on where the bytes
// stand.
TEST_P(ConfigureOfInvalidSource, GivesEilseqAndAnEmptyMessage) {
    const InvalidSourceCase& c = GetParam();
    const InLocale locale(c.locale);
    // The bytes alone (the first is then the separator) and as a value.
    for (const std::string& declaration : {c.source, ";FILESYSTEM=STANDARD;CVUSER_NAME=" + c.source}) {
        SCOPED_TRACE(declaration);
        char* message = nullptr;
        EXPECT_EQ(configureClient(declaration.c_str(), &message), static_cast<unsigned long>(EILSEQ));
        ASSERT_NE(message, nullptr);
        EXPECT_STREQ(message, "");
        // An empty message is still a buffer handed to the caller, so it is released in each round
        // like any other; `message` then starts again from null.
        releaseBuffer(&message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Utf8FirstByteEdges, ConfigureOfInvalidSource,
    ::testing::Values(InvalidSourceCase{"FirstContinuationByteTwice", "C.UTF-8", "\x80\x80"},
                      InvalidSourceCase{"LastContinuationByte", "C.UTF-8", "\xBF"},
                      InvalidSourceCase{"OverlongLeadC1", "C.UTF-8", "\xC1\xBF"},
                      InvalidSourceCase{"Surrogate", "C.UTF-8", "\xED\xA0\x80"},
                      InvalidSourceCase{"LeadFF", "C.UTF-8", "\xFF\xFF"}),
    caseName);

// ---- wide to multibyte --------------------------------------------------

struct ToBufferCase : NamedCase {
    const char* locale;
    // A std::wstring instead of a pointer, so that a case can carry text behind an embedded NUL.
    std::wstring text;
    std::string expected;  // the bytes before the NUL
};

class ToCallerBuffer : public ::testing::TestWithParam<ToBufferCase> {};

// The variable starts out pointing at a local array. The call must replace that pointer without
// writing to the old text, so the test checks both the new address and the old content.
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
    // Takes strlen + 1 bytes, so the NUL is part of the comparison: for "ab" the three bytes 'a',
    // 'b' and 0 are compared.
    EXPECT_EQ(std::string(buffer, std::strlen(buffer) + 1), c.expected + '\0');
    releaseBuffer(&buffer);
}

// The last case needs the explicit length 5; built from the literal alone, the std::wstring would
// already end at the NUL after "ab" and the cut would not be the library's.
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

// Each alone, so that no other character takes it out of the copying
// conversion of ASCII.
INSTANTIATE_TEST_SUITE_P(
    Utf8LengthEdges, ToCallerBuffer,
    ::testing::Values(ToBufferCase{"LastOneByteCharacter", "C.UTF-8", L"\x7F", "\x7F"},
                      ToBufferCase{"FirstTwoByteCharacter", "C.UTF-8", L"\u0080", "\xC2\x80"},
                      ToBufferCase{"LastTwoByteCharacter", "C.UTF-8", L"\u07FF", "\xDF\xBF"},
                      ToBufferCase{"FirstThreeByteCharacter", "C.UTF-8", L"\u0800", "\xE0\xA0\x80"},
                      ToBufferCase{"LastThreeByteCharacter", "C.UTF-8", L"\uFFFF", "\xEF\xBF\xBF"},
                      ToBufferCase{"FirstFourByteCharacter", "C.UTF-8", L"\U00010000", "\xF0\x90\x80\x80"},
                      ToBufferCase{"LastCharacter", "C.UTF-8", L"\U0010FFFF", "\xF4\x8F\xBF\xBF"}),
    caseName);

struct UnrepresentableCase : NamedCase {
    const char* locale;
    std::wstring text;
};

class ToCallerBufferOfUnrepresentable : public ::testing::TestWithParam<UnrepresentableCase> {};

// Unlike a refused null argument, text that can't be encoded does change the variable: it becomes
// null, so a caller that goes on to release it doesn't hand back the earlier pointer.
TEST_P(ToCallerBufferOfUnrepresentable, GivesEilseqAndNullInTheVariable) {
    const UnrepresentableCase& c = GetParam();
    CVCLIENTCFG_SKIP_WITHOUT_LOCALE(c.locale);
    const InLocale locale(c.locale);
    char earlier[] = "earlier";
    char* buffer = earlier;
    EXPECT_EQ(_xp_wcstombs(&buffer, c.text), EILSEQ);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_STREQ(earlier, "earlier");
    // Releasing a variable that holds null counts as success, so callers can release after a
    // failed call without a test of their own.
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
    // Names a locale that works, so that the EINVAL results below can come from the null pointers
    // alone.
    const InLocale locale("C.UTF-8");

    std::wstring target = L"kept";
    EXPECT_EQ(_xp_mbstowcs(target, nullptr), EINVAL);
    EXPECT_EQ(target, L"kept");

    EXPECT_EQ(_xp_wcstombs(nullptr, L"abc"), EINVAL);
    EXPECT_EQ(getDiscoveredUIDs(nullptr), static_cast<unsigned long>(EINVAL));

    char earlier[] = "earlier";
    char* message = earlier;
    EXPECT_EQ(configureClient(nullptr, &message), static_cast<unsigned long>(EINVAL));
    // A null declaration is refused before the message variable is touched. With bytes that can't
    // be converted, by contrast, the caller gets an empty message to release.
    EXPECT_EQ(message, earlier);
    EXPECT_EQ(configureClient(";FILESYSTEM=STANDARD", nullptr), static_cast<unsigned long>(EINVAL));
}

}  // namespace
}  // namespace cvclientcfg::test
