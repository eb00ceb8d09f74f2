// Which locale the library converts in. One table of environments drives
// every test: each row on its own, under each way a host can have chosen its
// own locale; all rows one after another in one thread, so that the
// environment changes between every two calls; and threads with locales of
// their own converting at once. Each conversion must give exactly what the C
// library gives once setlocale has taken the environment in a fresh process
// (or, where setlocale refuses it, what the thread's current locale gives),
// and the host's locales must be as they were after every call.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LocaleFixtures.h"
#include "NamedCases.h"
#include "Outcomes.h"
#include "SetlocaleReference.h"

namespace {

using cvclientcfg::test::apply;
using cvclientcfg::test::caseName;
using cvclientcfg::test::Encoding;
using cvclientcfg::test::HostLocale;
using cvclientcfg::test::HostSetting;
using cvclientcfg::test::LocaleEnvironment;
using cvclientcfg::test::Outcomes;
using cvclientcfg::test::ScopedEnvironment;
using cvclientcfg::test::ScopedHostSetting;
using cvclientcfg::test::SearchPath;

constexpr auto unset = std::nullopt;
const std::string empty;
const std::string latin1 = cvclientcfg::test::latin1Locale;
const std::string uninstalled = cvclientcfg::test::uninstalledLocale;
const std::string compositeLatin1 = "LC_CTYPE=en_US.ISO-8859-1;LC_NUMERIC=C";
const std::string compositeUtf8 = "LC_CTYPE=C.UTF-8;LC_NUMERIC=C";
// The form setlocale(LC_ALL, NULL) reports when the categories differ.
const std::string compositeOfEveryCategory =
    "LC_CTYPE=C.UTF-8;LC_NUMERIC=C;LC_TIME=C;LC_COLLATE=C;LC_MONETARY=C;LC_MESSAGES=C;LC_PAPER=C;LC_NAME=C;"
    "LC_ADDRESS=C;LC_TELEPHONE=C;LC_MEASUREMENT=C;LC_IDENTIFICATION=C";

// What "é" must become, where that is certain from the row alone; it keeps
// the reference honest. hostsOwn: the environment names no usable locale,
// so the host's own locale converts.
enum class Expect { ascii, utf8, latin1, hostsOwn, asTheReference };

struct EnvironmentRow : cvclientcfg::test::NamedCase {
    LocaleEnvironment environment;
    Expect expect;
};

// Each variable unset, empty, naming an installed locale, one that is not
// installed, a composite of categories or a malformed name, alone and
// against the others, so that every step of the LC_ALL, LC_CTYPE, LANG
// precedence is crossed; and LOCPATH pointing to the generated locales, unset
// or to a folder without locales. Consecutive rows differ.
const std::vector<EnvironmentRow>& environmentRows() {
    static const std::vector<EnvironmentRow> rows = {
        {"NothingSet", {unset, unset, unset}, Expect::ascii},
        {"AllEmpty", {empty, empty, empty}, Expect::ascii},
        {"LangC", {unset, unset, "C"}, Expect::ascii},
        {"LangCUtf8", {unset, unset, "C.UTF-8"}, Expect::utf8},
        {"LangPosix", {unset, unset, "POSIX"}, Expect::ascii},
        {"LangCUtf8OtherSpelling", {unset, unset, "C.utf8"}, Expect::utf8},
        {"LangLatin1", {unset, unset, latin1}, Expect::latin1},
        {"LangLatin1WithoutLocpath", {unset, unset, latin1, SearchPath::unset}, Expect::asTheReference},
        {"LangLatin1AgainWithLocpath", {unset, unset, latin1}, Expect::latin1},
        {"LangLatin1InAFolderWithoutLocales", {unset, unset, latin1, SearchPath::withoutLocales},
         Expect::asTheReference},
        {"LangCUtf8InAFolderWithoutLocales", {unset, unset, "C.UTF-8", SearchPath::withoutLocales},
         Expect::asTheReference},
        {"LangCUtf8WithoutLocpath", {unset, unset, "C.UTF-8", SearchPath::unset}, Expect::utf8},
        {"LangUninstalled", {unset, unset, uninstalled}, Expect::hostsOwn},
        {"LangEmpty", {unset, unset, empty}, Expect::ascii},
        {"CtypeCUtf8", {unset, "C.UTF-8", unset}, Expect::utf8},
        {"CtypeLatin1", {unset, latin1, unset}, Expect::latin1},
        {"CtypeCUtf8OverLangC", {unset, "C.UTF-8", "C"}, Expect::utf8},
        {"CtypeCOverLangCUtf8", {unset, "C", "C.UTF-8"}, Expect::ascii},
        {"CtypeEmptyLeavesLangCUtf8", {unset, empty, "C.UTF-8"}, Expect::utf8},
        {"AllAndCtypeEmptyLeaveLangLatin1", {empty, empty, latin1}, Expect::latin1},
        {"CtypeUninstalledOverLangCUtf8", {unset, uninstalled, "C.UTF-8"}, Expect::hostsOwn},
        {"CtypeLatin1OverLangCUtf8", {unset, latin1, "C.UTF-8"}, Expect::latin1},
        {"CtypeCUtf8OverLangUninstalled", {unset, "C.UTF-8", uninstalled}, Expect::utf8},
        {"AllCUtf8OverCtypeAndLangC", {"C.UTF-8", "C", "C"}, Expect::utf8},
        {"AllCOverCtypeAndLangCUtf8", {"C", "C.UTF-8", "C.UTF-8"}, Expect::ascii},
        {"AllLatin1OverCtypeAndLangCUtf8", {latin1, "C.UTF-8", "C.UTF-8"}, Expect::latin1},
        {"AllCUtf8OverCtypeAndLangLatin1", {"C.UTF-8", latin1, latin1}, Expect::utf8},
        {"AllPosixOverLangLatin1", {"POSIX", unset, latin1}, Expect::ascii},
        {"AllLatin1OverCtypeCUtf8", {latin1, "C.UTF-8", unset}, Expect::latin1},
        {"AllCUtf8OverCtypeLatin1", {"C.UTF-8", latin1, unset}, Expect::utf8},
        {"AllEmptyLeavesCtypeCUtf8", {empty, "C.UTF-8", "C"}, Expect::utf8},
        {"AllEmptyLeavesCtypeCUtf8OverLangLatin1", {empty, "C.UTF-8", latin1}, Expect::utf8},
        {"AllEmptyCtypeEmptyLeavesLangCUtf8", {empty, empty, "C.UTF-8"}, Expect::utf8},
        {"AllUninstalledOverLangCUtf8", {uninstalled, unset, "C.UTF-8"}, Expect::hostsOwn},
        {"AllUninstalledOverLangLatin1", {uninstalled, "C", latin1}, Expect::hostsOwn},
        {"AllLatin1Only", {latin1, unset, unset}, Expect::latin1},
        // Composites: newlocale would take their LC_CTYPE part; setlocale(LC_ALL,
        // "") takes the value as one name and refuses it, and an LC_ALL that is
        // refused does not make way for LC_CTYPE or LANG.
        {"AllCompositeLatin1", {compositeLatin1, unset, unset}, Expect::hostsOwn},
        {"AllCompositeUtf8OverLangCUtf8", {compositeUtf8, unset, "C.UTF-8"}, Expect::hostsOwn},
        {"AllCompositeOfEveryCategory", {compositeOfEveryCategory, unset, unset}, Expect::hostsOwn},
        {"CtypeCompositeLatin1OverLangCUtf8", {unset, compositeLatin1, "C.UTF-8"}, Expect::hostsOwn},
        {"LangCompositeLatin1", {unset, unset, compositeLatin1}, Expect::hostsOwn},
        // Malformed names, and some that only look malformed.
        {"AllCategoryAssignmentAlone", {"LC_CTYPE=C.UTF-8", unset, unset}, Expect::hostsOwn},
        {"AllSemicolonAlone", {";", unset, unset}, Expect::hostsOwn},
        // A ';' that is no composite: setlocale looks the name up by its
        // parts, the codeset also normalized (letters and digits alone) and
        // then without the modifier or territory, so a ';' there is found.
        {"AllSemicolonEndingTheCodeset", {"C.UTF-8;", unset, unset}, Expect::utf8},
        {"LangSemicolonInsideTheCodeset", {unset, unset, "C.U;TF-8"}, Expect::utf8},
        {"CtypeSemicolonInTheModifier", {unset, "C.UTF-8@x;", "C"}, Expect::utf8},
        {"AllSemicolonInTheLanguage", {"C;.UTF-8", unset, unset}, Expect::hostsOwn},
        {"AllSemicolonInTheModifierOfC", {"C@;", unset, "C.UTF-8"}, Expect::hostsOwn},
        {"AllSemicolonBeforeAFolder", {"C.UTF-8;/", unset, unset}, Expect::hostsOwn},
        // Upper-case letters count in the codeset too: "UTF-8A" is no UTF-8.
        {"AllSemicolonAfterAnUpperCaseLetterOfTheCodeset", {"C.UTF-8A;", unset, unset}, Expect::asTheReference},
        // The C library's limit on a name's length, for one the library
        // rewrites: at it, and one byte past it.
        {"AllSemicolonInAModifierOfTheLongestName", {"C.UTF-8@" + std::string(246, 'x') + ";", unset, unset},
         Expect::asTheReference},
        {"AllSemicolonInAModifierPastTheLongestName", {"C.UTF-8@" + std::string(247, 'x') + ";", unset, unset},
         Expect::asTheReference},
        {"AllEqualsSignInTheName", {"C.UTF-8=x", unset, unset}, Expect::hostsOwn},
        {"AllParentFolderFirst", {"../C.UTF-8", unset, "C.UTF-8"}, Expect::hostsOwn},
        {"AllParentFolderLast", {"C.utf8/..", unset, unset}, Expect::hostsOwn},
        {"AllParentFolderInside", {"C.utf8/../C.utf8", unset, unset}, Expect::hostsOwn},
        {"AllAbsoluteFolder", {"/usr/lib/locale/C.utf8", unset, unset}, Expect::hostsOwn},
        {"AllLeadingBlank", {" C.UTF-8", unset, unset}, Expect::hostsOwn},
        {"AllTrailingBlank", {"C.UTF-8 ", unset, unset}, Expect::asTheReference},
        {"AllLowerCaseC", {"c", unset, unset}, Expect::hostsOwn},
        {"AllModifier", {"C.UTF-8@x", unset, unset}, Expect::asTheReference},
        {"AllTooLong", {std::string(300, 'x'), unset, unset}, Expect::hostsOwn},
        {"LangCUtf8AtTheEnd", {unset, unset, "C.UTF-8"}, Expect::utf8},
    };
    return rows;
}

// How the host set its locale before calling. The locales it picks differ
// from the C locale a program starts in, so a conversion that fell back to
// the wrong one shows in its bytes.
const std::vector<HostSetting>& hostSettings() {
    static const std::vector<HostSetting> hosts = {
        {"HostUntouched", nullptr, nullptr, Encoding::ascii},
        {"HostSetlocaleCUtf8", "C.UTF-8", nullptr, Encoding::utf8},
        {"HostUselocaleCUtf8", nullptr, "C.UTF-8", Encoding::utf8},
        {"HostSetlocaleLatin1", cvclientcfg::test::latin1Locale, nullptr, Encoding::latin1},
        {"HostUselocaleCUtf8OverSetlocaleLatin1", cvclientcfg::test::latin1Locale, "C.UTF-8", Encoding::utf8},
        {"HostUselocaleLatin1OverSetlocaleC", "C", cvclientcfg::test::latin1Locale, Encoding::latin1},
    };
    return hosts;
}

bool namesLatin1(const LocaleEnvironment& environment) {
    return environment.namesLatin1() || environment.lcAll == compositeLatin1 ||
           environment.lcCtype == compositeLatin1 || environment.lang == compositeLatin1;
}

std::vector<LocaleEnvironment> environmentsOf(const std::vector<EnvironmentRow>& rows) {
    std::vector<LocaleEnvironment> environments;
    for (const EnvironmentRow& row : rows) {
        environments.push_back(row.environment);
    }
    return environments;
}

// setlocale's outcome for each row, worked out once, in one child process.
const std::vector<std::optional<Outcomes>>& setlocaleGaveForRows() {
    static const std::vector<std::optional<Outcomes>> outcomes =
        cvclientcfg::test::setlocaleInAChildProcess(environmentsOf(environmentRows()));
    return outcomes;
}

// Test parameters are copies: a row is found again by its name.
std::size_t indexOf(const EnvironmentRow& row) {
    const std::vector<EnvironmentRow>& rows = environmentRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (std::string(rows[i].name) == row.name) {
            return i;
        }
    }
    throw std::logic_error(std::string("no row named ") + row.name);
}

// The row's environment is in effect and the host's setting applied: every
// conversion matches the reference, "é" converts as the row says where
// that is certain, and the host's locale stays as it was.
void expectRowConvertsAsTheReference(const EnvironmentRow& row, const HostSetting& host) {
    const HostLocale before = HostLocale::now();
    const Outcomes reference = cvclientcfg::test::referenceFor(setlocaleGaveForRows().at(indexOf(row)));
    SCOPED_TRACE(testing::Message() << row.environment
                                    << (setlocaleGaveForRows().at(indexOf(row)) ? " (setlocale takes it)"
                                                                                : " (setlocale refuses it)"));
    cvclientcfg::test::expectSameOutcomes(cvclientcfg::test::convertedByTheLibrary(), reference);
    EXPECT_EQ(HostLocale::now(), before) << "the host's locale changed";
    switch (row.expect) {
        case Expect::ascii: cvclientcfg::test::expectConvertsAs(Encoding::ascii); break;
        case Expect::utf8: cvclientcfg::test::expectConvertsAs(Encoding::utf8); break;
        case Expect::latin1: cvclientcfg::test::expectConvertsAs(Encoding::latin1); break;
        case Expect::hostsOwn: cvclientcfg::test::expectConvertsAs(host.own); break;
        case Expect::asTheReference: break;
    }
    EXPECT_EQ(HostLocale::now(), before) << "the host's locale changed";
}

// The host's setting is made while LOCPATH finds the generated locales.
class HostScope {
public:
    explicit HostScope(const HostSetting& host) : host_((locpath_.set("LOCPATH", cvclientcfg::test::testLocalePath()), host)) {}
    bool applied() const { return host_.applied(); }

private:
    ScopedEnvironment locpath_;
    ScopedHostSetting host_;
};

class LocaleEnvironmentRow : public testing::TestWithParam<std::tuple<EnvironmentRow, HostSetting>> {};

TEST_P(LocaleEnvironmentRow, ConvertsAsSetlocaleInAFreshProcessAndLeavesTheHostsLocale) {
    const auto& [row, host] = GetParam();
    if ((namesLatin1(row.environment) || host.namesLatin1()) && !cvclientcfg::test::haveLatin1Locale()) {
        GTEST_SKIP() << cvclientcfg::test::latin1Missing;
    }
    const HostScope hostScope(host);
    ASSERT_TRUE(hostScope.applied()) << "the host's locale could not be made";
    ScopedEnvironment environment;
    apply(environment, row.environment);
    expectRowConvertsAsTheReference(row, host);
}

INSTANTIATE_TEST_SUITE_P(Environments, LocaleEnvironmentRow,
                         testing::Combine(testing::ValuesIn(environmentRows()), testing::ValuesIn(hostSettings())),
                         caseName);

// Every row after the other in the same thread, forwards and backwards: a
// change of the environment between two calls, of a variable or of LOCPATH,
// takes effect at the second.
class LocaleEnvironmentSteps : public testing::TestWithParam<HostSetting> {};

TEST_P(LocaleEnvironmentSteps, EachChangeTakesEffectAtTheNextCall) {
    const HostSetting& host = GetParam();
    const bool latin1Available = cvclientcfg::test::haveLatin1Locale();
    if (host.namesLatin1() && !latin1Available) {
        GTEST_SKIP() << cvclientcfg::test::latin1Missing;
    }
    const HostScope hostScope(host);
    ASSERT_TRUE(hostScope.applied()) << "the host's locale could not be made";
    std::vector<const EnvironmentRow*> steps;
    for (const EnvironmentRow& row : environmentRows()) {
        steps.push_back(&row);
    }
    for (auto row = environmentRows().rbegin(); row != environmentRows().rend(); ++row) {
        steps.push_back(&*row);
    }
    ScopedEnvironment environment;
    for (const EnvironmentRow* row : steps) {
        if (namesLatin1(row->environment) && !latin1Available) {
            continue;
        }
        SCOPED_TRACE(row->name);
        apply(environment, row->environment);
        expectRowConvertsAsTheReference(*row, host);
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, LocaleEnvironmentSteps, testing::ValuesIn(hostSettings()), caseName);

// Beyond the rows: every combination of the three variables, each taking
// every value, one after another in the same thread.
class EveryCombination : public testing::TestWithParam<HostSetting> {};

TEST_P(EveryCombination, OfTheThreeVariablesConvertsAsSetlocaleInAFreshProcess) {
    std::vector<std::optional<std::string>> values = {unset, empty, "C", "C.UTF-8", "POSIX", uninstalled, compositeUtf8};
    if (cvclientcfg::test::haveLatin1Locale()) {
        values.emplace_back(latin1);
    } else {
        std::cout << "combinations naming en_US.ISO-8859-1 left out: " << cvclientcfg::test::latin1Missing << '\n';
    }
    std::vector<LocaleEnvironment> combinations;
    for (const auto& lcAll : values) {
        for (const auto& lcCtype : values) {
            for (const auto& lang : values) {
                combinations.push_back({lcAll, lcCtype, lang});
            }
        }
    }
    const auto setlocaleGave = cvclientcfg::test::setlocaleInAChildProcess(combinations);
    const HostScope hostScope(GetParam());
    ASSERT_TRUE(hostScope.applied()) << "the host's locale could not be made";
    const HostLocale before = HostLocale::now();
    ScopedEnvironment environment;
    for (std::size_t i = 0; i < combinations.size(); ++i) {
        SCOPED_TRACE(testing::Message() << combinations[i]);
        apply(environment, combinations[i]);
        cvclientcfg::test::expectSameOutcomes(cvclientcfg::test::convertedByTheLibrary(),
                                              cvclientcfg::test::referenceFor(setlocaleGave[i]));
        ASSERT_EQ(HostLocale::now(), before) << "the host's locale changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, EveryCombination,
                         testing::Values(hostSettings()[0], hostSettings()[1], hostSettings()[2]), caseName);

// Threads that each chose a locale of their own (or none) convert at once,
// over and over: every outcome matches the reference, and each thread's own
// locale stays its own.
int convertInThreadsAtOnce(const std::optional<Outcomes>& setlocaleGave) {
    constexpr int callsPerThread = 100;
    const char* const threadLocales[] = {nullptr, "C.UTF-8", "POSIX", nullptr, "C.UTF-8", "C"};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (const char* own : threadLocales) {
        threads.emplace_back([own, &setlocaleGave, &mismatches] {
            const HostSetting setting{"thread", nullptr, own, Encoding::ascii};
            const ScopedHostSetting host(setting);
            const HostLocale before = HostLocale::now();
            const Outcomes reference = cvclientcfg::test::referenceFor(setlocaleGave);
            for (int call = 0; call < callsPerThread; ++call) {
                const Outcomes library = cvclientcfg::test::convertedByTheLibrary();
                const bool same = library.narrowed == reference.narrowed && library.widened == reference.widened &&
                                  library.uids == reference.uids &&
                                  library.configureStatus == reference.configureStatus && HostLocale::now() == before;
                mismatches += same ? 0 : 1;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return mismatches.load();
}

class ThreadsAtOnce : public testing::TestWithParam<EnvironmentRow> {};

TEST_P(ThreadsAtOnce, EachConvertAsTheReferenceWithTheirOwnLocalesKept) {
    const EnvironmentRow& row = GetParam();
    if (namesLatin1(row.environment) && !cvclientcfg::test::haveLatin1Locale()) {
        GTEST_SKIP() << cvclientcfg::test::latin1Missing;
    }
    const auto setlocaleGave = cvclientcfg::test::setlocaleInAChildProcess({row.environment});
    const HostLocale host = HostLocale::now();
    {
        ScopedEnvironment environment;
        apply(environment, row.environment);  // before any thread starts
        EXPECT_EQ(convertInThreadsAtOnce(setlocaleGave[0]), 0);
    }
    EXPECT_EQ(HostLocale::now(), host);
}

// A locale unlike every thread's own; one that is no thread's own; none, so
// that each thread falls back to its own.
INSTANTIATE_TEST_SUITE_P(Environments, ThreadsAtOnce,
                         testing::Values(EnvironmentRow{"AllLatin1", {latin1, unset, unset}, Expect::latin1},
                                         EnvironmentRow{"LangCUtf8", {unset, unset, "C.UTF-8"}, Expect::utf8},
                                         EnvironmentRow{"AllUninstalled", {uninstalled, unset, unset},
                                                        Expect::hostsOwn}),
                         caseName);

}  // namespace
