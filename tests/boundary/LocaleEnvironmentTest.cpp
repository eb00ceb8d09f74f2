// Which locale the conversions use, and that the host's own locale choices
// survive every call.
#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "LocaleProbes.h"
#include "TestLocales.h"
#include "cvclientcfg.h"

namespace {

using cvclientcfg_test::Encoding;
using cvclientcfg_test::expectConvertsAs;
using cvclientcfg_test::handOut;
using cvclientcfg_test::haveLatin1Locale;
using cvclientcfg_test::processLocale;
using cvclientcfg_test::ScopedEnvironment;
using cvclientcfg_test::ScopedProcessLocale;
using cvclientcfg_test::ScopedThreadLocale;

// The generated single-byte locale. It shows which locale was used, because U+00E9 is one byte
// here, two in UTF-8 and none in C.
constexpr const char* latin1 = "en_US.ISO-8859-1";
constexpr const char* notInstalled = "xx_NO.NOT-INSTALLED";

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper function it
// would leave just the helper, and the test would carry on.
#define SKIP_WITHOUT_LATIN1()                                                        \
    if (!haveLatin1Locale()) {                                                       \
        GTEST_SKIP() << "en_US.ISO-8859-1 could not be generated with localedef";    \
    }

// Compares the text, not the pointers. The null test comes first because a std::string can't be
// built from null, and a FallbackCase uses null for "no thread locale".
bool isLatin1(const char* locale) { return locale != nullptr && std::string(locale) == latin1; }

// Sets the three locale variables; nullopt unsets one. LOCPATH finds the
// generated locales.
void nameLocales(ScopedEnvironment& environment, const std::optional<std::string>& lcAll,
                 const std::optional<std::string>& lcCtype, const std::optional<std::string>& lang) {
    environment.set("LOCPATH", cvclientcfg_test::testLocalePath());
    // Holds pointers to the optionals, so `*value` in the loop asks whether the variable is to be
    // set and `**value` is its text. An empty string counts as set, to nothing; just nullopt
    // removes the variable.
    const std::pair<const char*, const std::optional<std::string>*> variables[] = {
        {"LC_ALL", &lcAll}, {"LC_CTYPE", &lcCtype}, {"LANG", &lang}};
    for (const auto& [name, value] : variables) {
        if (*value) {
            environment.set(name, **value);
        } else {
            environment.unset(name);
        }
    }
}

// Every exported call that converts text, with inputs that succeed and
// inputs that fail, so that both ways out are covered.
void callEveryConversion() {
    // One variable serves all three calls, so each result is released before the next call
    // overwrites the pointer. Statuses are ignored, since callers of this function look at the
    // host's locale afterwards.
    char* buffer = nullptr;
    getDiscoveredUIDs(&buffer);
    releaseBuffer(&buffer);
    configureClient(";FILESYSTEM=STANDARD", &buffer);
    releaseBuffer(&buffer);
    configureClient(";FILESYSTEM=\xFF", &buffer);
    releaseBuffer(&buffer);
    std::wstring wide;
    char valid[] = "abc";
    // FF can't be converted in UTF-8 or in the C locale, but in Latin-1 it is an ordinary
    // character.
    char invalid[] = "\xFF";
    _xp_mbstowcs(wide, valid);
    _xp_mbstowcs(wide, invalid);
    handOut(L"abc");
    // The euro sign is what fails in Latin-1, where the byte FF above succeeds. Between the two
    // inputs, each of the three encodings meets at least one conversion that fails.
    handOut(L"\u20ac\u00e9");
}

// ---- which environment variable decides ----------------------------------

struct PrecedenceCase {
    const char* name;
    // Test names and failure reports show the case by its name.
    friend void PrintTo(const PrecedenceCase& c, std::ostream* out) { *out << c.name; }
    // In these three fields nullopt means the variable is absent, while an empty string means it
    // is present without a value. The cases show that both are passed over in the same way.
    std::optional<std::string> lcAll;
    std::optional<std::string> lcCtype;
    std::optional<std::string> lang;
    Encoding expected;
};

class EnvironmentPrecedence : public ::testing::TestWithParam<PrecedenceCase> {};

// The first of the three variables with a non-empty value decides. Each case is judged by what
// becomes of U+00E9 in both directions, not by asking for a locale name.
TEST_P(EnvironmentPrecedence, LcAllThenLcCtypeThenLangThenC) {
    const PrecedenceCase& c = GetParam();
    // Skips when any of the variables names Latin-1, even one that should lose: if it won by
    // mistake, the result could not be recognised without that locale.
    if (c.lcAll == latin1 || c.lcCtype == latin1 || c.lang == latin1) {
        SKIP_WITHOUT_LATIN1();
    }
    ScopedEnvironment environment;
    nameLocales(environment, c.lcAll, c.lcCtype, c.lang);
    expectConvertsAs(c.expected);
}

// This and `empty` stand above the cases that use them, because objects at namespace scope in one
// source file are initialised in the order they are written.
const std::optional<std::string> unset;
const std::string empty;

// For example, with LC_ALL empty, LC_CTYPE=C.UTF-8 and LANG naming Latin-1, U+00E9 must come out
// as C3 A9. The single byte E9 would mean that LANG was taken, and EILSEQ that the empty LC_ALL
// was read as C.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnvironmentPrecedence,
    ::testing::Values(
        PrecedenceCase{"LcAllOverBoth", latin1, "C.UTF-8", "C.UTF-8", Encoding::Latin1},
        PrecedenceCase{"LcAllOverBothTheOtherWay", "C.UTF-8", latin1, latin1, Encoding::Utf8},
        PrecedenceCase{"LcAllCOverUtf8", "C", "C.UTF-8", "C.UTF-8", Encoding::Ascii},
        PrecedenceCase{"LcCtypeOverLang", unset, latin1, "C.UTF-8", Encoding::Latin1},
        PrecedenceCase{"EmptyLcAllCountsAsUnset", empty, "C.UTF-8", latin1, Encoding::Utf8},
        PrecedenceCase{"LangAlone", unset, unset, latin1, Encoding::Latin1},
        PrecedenceCase{"EmptyLcAllAndLcCtypeLeaveLang", empty, empty, "C.UTF-8", Encoding::Utf8},
        PrecedenceCase{"NothingSetIsC", unset, unset, unset, Encoding::Ascii},
        PrecedenceCase{"AllEmptyIsC", empty, empty, empty, Encoding::Ascii}),
    [](const ::testing::TestParamInfo<PrecedenceCase>& info) { return std::string(info.param.name); });

// The environment names C: that is the C locale, not a fallback to the
// thread's own.
TEST(EnvironmentLocale, NamingNothingMeansCEvenWhenTheThreadUsesUtf8) {
    ScopedEnvironment environment;
    nameLocales(environment, unset, unset, unset);
    // With this thread locale, a wrong fallback would be visible: U+00E9 would become two bytes,
    // where the C locale has to answer EILSEQ.
    const ScopedThreadLocale host("C.UTF-8");
    ASSERT_NE(host.get(), nullptr);
    expectConvertsAs(Encoding::Ascii);
}

// ---- a locale that is not installed ----------------------------------------

struct FallbackCase {
    const char* name;
    // Test names and failure reports show the case by its name.
    friend void PrintTo(const FallbackCase& c, std::ostream* out) { *out << c.name; }
    const char* threadLocale;   // set with uselocale; nullptr: none
    const char* processLocale;  // set with setlocale
    Encoding expected;
};

class NotInstalledLocale : public ::testing::TestWithParam<FallbackCase> {};

// Puts three candidates in place, an environment name that can't be loaded, a process locale and
// perhaps a thread locale. The thread's own locale wins if there is one; otherwise the thread
// follows the process locale.
TEST_P(NotInstalledLocale, FallsBackToTheCallingThreadsLocale) {
    const FallbackCase& c = GetParam();
    if (isLatin1(c.threadLocale) || isLatin1(c.processLocale)) {
        SKIP_WITHOUT_LATIN1();
    }
    ScopedEnvironment environment;
    nameLocales(environment, notInstalled, unset, unset);
    // Must come after nameLocales, because setlocale needs LOCPATH to find the generated Latin-1
    // locale. Destruction runs the other way round, so the thread and process locales are restored
    // while the test's environment still stands.
    const ScopedProcessLocale process(c.processLocale);
    ASSERT_TRUE(process.applied()) << c.processLocale;
    // An optional, since a case without a thread locale must not call uselocale at all; the thread
    // then stays on the global locale, which is the situation under test.
    std::optional<ScopedThreadLocale> thread;
    if (c.threadLocale != nullptr) {
        thread.emplace(c.threadLocale);
        ASSERT_NE(thread->get(), nullptr) << c.threadLocale;
    }
    expectConvertsAs(c.expected);
}

// In ThreadUtf8OverProcessLatin1, two bytes for U+00E9 show the thread's locale at work, whereas
// one byte would show the process's.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotInstalledLocale,
    ::testing::Values(FallbackCase{"ProcessC", nullptr, "C", Encoding::Ascii},
                      FallbackCase{"ProcessUtf8", nullptr, "C.UTF-8", Encoding::Utf8},
                      FallbackCase{"ProcessLatin1", nullptr, latin1, Encoding::Latin1},
                      FallbackCase{"ThreadUtf8OverProcessLatin1", "C.UTF-8", latin1, Encoding::Utf8},
                      FallbackCase{"ThreadLatin1OverProcessC", latin1, "C", Encoding::Latin1}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

// ---- the host's locale stays as the host set it ----------------------------

struct HostCase {
    const char* name;
    // Test names and failure reports show the case by its name.
    friend void PrintTo(const HostCase& c, std::ostream* out) { *out << c.name; }
    const char* hostLocale;
    const char* environmentLocale;
    Encoding expected;
};

// Shared by the process and the thread suite. In each case the host and the environment differ in
// encoding, so a library that leaked its locale into the host, or used the host's, would give
// itself away.
const auto hostCases = ::testing::Values(HostCase{"Utf8HostLatin1Environment", "C.UTF-8", latin1, Encoding::Latin1},
                                         HostCase{"Latin1HostUtf8Environment", latin1, "C.UTF-8", Encoding::Utf8},
                                         HostCase{"Utf8HostCEnvironment", "C.UTF-8", "C", Encoding::Ascii},
                                         HostCase{"CHostUtf8Environment", "C", "C.UTF-8", Encoding::Utf8});

std::string hostCaseName(const ::testing::TestParamInfo<HostCase>& info) { return info.param.name; }

class HostProcessLocale : public ::testing::TestWithParam<HostCase> {};

// Records what the host can see of its locale, runs conversions that succeed and that fail, and
// compares. The environment speaks through LANG here and through LC_ALL in the thread suite.
TEST_P(HostProcessLocale, IsUnchangedAfterEveryCall) {
    const HostCase& c = GetParam();
    if (isLatin1(c.hostLocale) || isLatin1(c.environmentLocale)) {
        SKIP_WITHOUT_LATIN1();
    }
    ScopedEnvironment environment;
    nameLocales(environment, unset, unset, c.environmentLocale);
    const ScopedProcessLocale host(c.hostLocale);
    ASSERT_TRUE(host.applied()) << c.hostLocale;
    const std::string locale = processLocale();
    // Copied into a std::string because nl_langinfo may return storage that a later call or a
    // locale change overwrites.
    const std::string codeset = nl_langinfo(CODESET);
    // With a null destination wcstombs just counts bytes: 2 for a UTF-8 host, 1 for Latin-1, and
    // size_t(-1) for a C host, which can't represent the character.
    const std::size_t hostBytesOfEAcute = std::wcstombs(nullptr, L"\u00e9", 0);

    expectConvertsAs(c.expected);
    callEveryConversion();

    EXPECT_EQ(processLocale(), locale);
    EXPECT_EQ(std::string(setlocale(LC_CTYPE, nullptr)), c.hostLocale);
    // LC_NUMERIC is checked besides LC_CTYPE because the host set all categories, and one that has
    // nothing to do with character conversion must survive as well.
    EXPECT_EQ(std::string(setlocale(LC_NUMERIC, nullptr)), c.hostLocale);
    EXPECT_EQ(nl_langinfo(CODESET), codeset);
    // Passing null asks without changing anything. LC_GLOBAL_LOCALE means that this thread still
    // follows the process and that no locale object of the library was left installed.
    EXPECT_EQ(uselocale(nullptr), LC_GLOBAL_LOCALE);
    // The host's own conversions still follow the host's choice.
    EXPECT_EQ(std::wcstombs(nullptr, L"\u00e9", 0), hostBytesOfEAcute);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostProcessLocale, hostCases, hostCaseName);

class HostThreadLocale : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostThreadLocale, IsUnchangedAfterEveryCall) {
    const HostCase& c = GetParam();
    if (isLatin1(c.hostLocale) || isLatin1(c.environmentLocale)) {
        SKIP_WITHOUT_LATIN1();
    }
    ScopedEnvironment environment;
    nameLocales(environment, c.environmentLocale, unset, unset);
    // Taken before the thread gets its own locale; uselocale does not alter the process locale, so
    // the same name is expected at the end.
    const std::string process = processLocale();
    const ScopedThreadLocale host(c.hostLocale);
    ASSERT_NE(host.get(), nullptr) << c.hostLocale;
    const std::size_t hostBytesOfEAcute = std::wcstombs(nullptr, L"\u00e9", 0);

    expectConvertsAs(c.expected);
    callEveryConversion();

    // Compares handles, so the host must get back the very object it installed and not another one
    // for the same name.
    EXPECT_EQ(uselocale(nullptr), host.get());
    EXPECT_EQ(processLocale(), process);
    EXPECT_EQ(std::wcstombs(nullptr, L"\u00e9", 0), hostBytesOfEAcute);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostThreadLocale, hostCases, hostCaseName);

// ---- the environment is read at every call ---------------------------------

TEST(EnvironmentLocale, AChangeBetweenTwoCallsTakesEffectAtTheSecond) {
    ScopedEnvironment environment;
    nameLocales(environment, "C.UTF-8", unset, unset);
    {
        SCOPED_TRACE("LC_ALL=C.UTF-8");
        expectConvertsAs(Encoding::Utf8);
    }
    environment.set("LC_ALL", "C");
    {
        SCOPED_TRACE("LC_ALL=C");
        expectConvertsAs(Encoding::Ascii);
    }
    // LC_ALL has to go first: still set to C, it would outrank LANG and the change to UTF-8 would
    // have no effect.
    environment.unset("LC_ALL").set("LANG", "C.UTF-8");
    {
        SCOPED_TRACE("LANG=C.UTF-8");
        expectConvertsAs(Encoding::Utf8);
    }
    environment.set("LANG", "C");
    {
        SCOPED_TRACE("LANG=C");
        expectConvertsAs(Encoding::Ascii);
    }
}

// The locale search path decides which locale a name loads, so it counts as
// part of the environment too.
TEST(EnvironmentLocale, AChangedLocaleSearchPathTakesEffectAtTheNextCall) {
    SKIP_WITHOUT_LATIN1();
    ScopedEnvironment environment;
    nameLocales(environment, latin1, unset, unset);
    {
        SCOPED_TRACE("LOCPATH with the generated locales");
        expectConvertsAs(Encoding::Latin1);
    }
    // The locale name stays the same and just the path changes, so a result remembered by name
    // alone would still convert as Latin-1 and fail the check below.
    environment.set("LOCPATH", "/nonexistent-locale-folder");
    // Without the generated folder the name is not installed: the thread's
    // locale (here the process's C locale) converts.
    {
        SCOPED_TRACE("LOCPATH without them");
        expectConvertsAs(Encoding::Ascii);
    }
}

// ---- concurrent callers ----------------------------------------------------

TEST(EnvironmentLocale, ConcurrentCallsFromThreadsWithTheirOwnLocalesGiveTheEnvironmentsBytes) {
    // Latin-1 tells the environment's locale apart from every thread's own;
    // without it, UTF-8 still differs from the process's C locale.
    const bool latin1Environment = haveLatin1Locale();
    const std::string eAcute = latin1Environment ? "\xE9" : "\xC3\xA9";
    ScopedEnvironment environment;
    nameLocales(environment, latin1Environment ? latin1 : "C.UTF-8", unset, unset);  // before any thread starts

    std::atomic<int> wrong{0};
    // A null entry gives a thread without a locale of its own, which follows the process. The
    // other two threads differ from each other in encoding, yet all must get the same bytes.
    const char* threadLocales[] = {nullptr, "C.UTF-8", "C"};
    std::vector<std::thread> threads;
    for (const char* threadLocale : threadLocales) {
        // The locale name is captured by value because the loop variable changes with each round.
        // `eAcute` and `wrong` can be captured by reference, since both outlive the joins below.
        threads.emplace_back([threadLocale, &eAcute, &wrong] {
            std::optional<ScopedThreadLocale> own;
            if (threadLocale != nullptr) {
                own.emplace(threadLocale);
            }
            // Read after the thread has installed its own locale, so that each round can check
            // that the library put exactly this one back.
            const locale_t before = uselocale(nullptr);
            // Three threads with 200 rounds each make 600 rounds that can overlap, with
            // conversions in both directions in each.
            for (int round = 0; round < 200; ++round) {
                char* uids = nullptr;
                // The null test stands before the std::string is built, and the verdict is stored
                // as a bool, so the buffer can be released before the results are judged.
                const bool uidsRight = getDiscoveredUIDs(&uids) == 0 && uids != nullptr &&
                                       std::string(uids) == "FSSTANDARD";
                releaseBuffer(&uids);
                const auto handout = handOut(L"\u00e9");
                std::wstring wide;
                std::string source = eAcute;
                const bool wideRight = _xp_mbstowcs(wide, source.data()) == 0 && wide == L"\u00e9";
                if (!uidsRight || !wideRight || handout.result != 0 || handout.bytes != eAcute ||
                    uselocale(nullptr) != before) {
                    ++wrong;
                }
            }
        });
    }
    // Each thread has to be joined: destroying a joinable std::thread ends the program, and the
    // count is final just after the last one has finished.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
