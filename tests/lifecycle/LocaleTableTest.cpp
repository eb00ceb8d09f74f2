// A long-lived host: the library makes each locale once for the life of the
// process, however often the environment changes between calls and however
// many threads call, so memory stays bounded; past the table's bound every
// call is still right.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Checkers.h"
#include "HandedOut.h"
#include "NamedCases.h"
#include "NewlocaleCounter.h"
#include "TestLocales.h"
#include "cvclientcfg.h"

namespace cvclientcfg::test {
namespace {

bool uidsHandedOut() {
    char* uids = nullptr;
    const bool right = getDiscoveredUIDs(&uids) == 0 && uids != nullptr && std::string(uids) == "FSSTANDARD";
    releaseBuffer(&uids);
    return right;
}

long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

constexpr long residentBound = 1024 * 1024;

// A search path of `bytes` or more: folders that do not exist, then the
// generated and the system's locales. glibc copies it at every newlocale.
std::string longSearchPath(std::size_t bytes) {
    std::string path;
    for (int folder = 0; path.size() < bytes; ++folder) {
        path += "/nonexistent/locale-folder-" + std::to_string(folder) + ":";
    }
    return path + testLocalePath();
}

struct LocaleCase {
    const char* name;
    std::optional<std::string> eAcute;  // how é is handed out in it
};

std::vector<LocaleCase> threeLocales(bool withSearchPath) {
    std::vector<LocaleCase> locales = {{"C", std::nullopt}, {"C.UTF-8", "\xC3\xA9"}};
    if (withSearchPath && haveLatin1Locale()) {
        locales.push_back({"en_US.ISO-8859-1", "\xE9"});
    } else {
        locales.push_back({"POSIX", std::nullopt});
    }
    return locales;
}

class LocaleTable : public testing::TestWithParam<bool> {};

TEST_P(LocaleTable, MakesEachLocaleOnceHoweverOftenTheEnvironmentChanges) {
    ScopedEnvironment environment;
    environment.unset("LC_CTYPE").unset("LANG").unset("LOCPATH");
    if (GetParam()) {
        environment.set("LOCPATH", testLocalePath());
    }
    const std::vector<LocaleCase> locales = threeLocales(GetParam());
    for (const LocaleCase& locale : locales) {
        environment.set("LC_ALL", locale.name);
        EXPECT_EQ(eAcuteHandedOut(), locale.eAcute) << locale.name << ", first call";
    }
    const long madeAtFirst = newlocaleCalls();
    for (int round = 0; round < 100; ++round) {
        for (const LocaleCase& locale : locales) {
            environment.set("LC_ALL", locale.name);
            ASSERT_EQ(eAcuteHandedOut(), locale.eAcute) << locale.name << ", round " << round;
            ASSERT_TRUE(uidsHandedOut()) << locale.name << ", round " << round;
        }
    }
    EXPECT_EQ(newlocaleCalls(), madeAtFirst) << "a locale was made again for a name and search path seen before";

    // A name no locale answers to is asked for once, as glibc itself keeps
    // a failed lookup for the life of the process.
    environment.set("LC_ALL", "zz_ZZ.NOT-INSTALLED");
    const long beforeUninstalled = newlocaleCalls();
    EXPECT_EQ(eAcuteHandedOut(), std::nullopt);  // the thread's own locale: the C locale
    EXPECT_EQ(eAcuteHandedOut(), std::nullopt);
    EXPECT_EQ(newlocaleCalls(), beforeUninstalled + 1);
}

INSTANTIATE_TEST_SUITE_P(SearchPath, LocaleTable, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithLocpath" : "WithoutLocpath");
                         });

// The resident set after the first thousand calls (or threads), and after
// all of them.
// Under a checker the calls are fewer (each is far slower) and the bound is
// not judged: the checker's own bookkeeping and its quarantine of freed
// memory grow with every allocation; the checker judges leaks instead.
class ResidentSet : public testing::TestWithParam<bool> {};

TEST_P(ResidentSet, StaysBoundedOverAMillionCallsAlternatingAmongThreeLocales) {
    const long calls = underAChecker() ? 20000 : 1000000;
    ScopedEnvironment environment;
    environment.unset("LC_CTYPE").unset("LANG").unset("LOCPATH");
    if (GetParam()) {
        environment.set("LOCPATH", testLocalePath());
    }
    const std::vector<LocaleCase> locales = threeLocales(GetParam());
    long residentAfterWarmUp = 0;
    for (long call = 0; call < calls; ++call) {
        if (call == 1000) {
            residentAfterWarmUp = residentBytes();
        }
        environment.set("LC_ALL", locales[static_cast<std::size_t>(call % 3)].name);
        ASSERT_TRUE(uidsHandedOut()) << "call " << call;
    }
    const long growth = residentBytes() - residentAfterWarmUp;
    std::printf("resident set grew by %ld KiB over %ld calls\n", growth / 1024, calls - 1000);
    if (!underAChecker()) {
        EXPECT_LE(growth, residentBound);
    }
}

TEST_P(ResidentSet, StaysBoundedOverTenThousandThreadsOfOneCallEach) {
    const int threads = underAChecker() ? 480 : 10000;
    const int warmUp = threads / 10;
    constexpr int atOnce = 8;
    ScopedEnvironment environment;
    environment.unset("LC_ALL").unset("LC_CTYPE").unset("LOCPATH").set("LANG", "C.UTF-8");
    if (GetParam()) {
        environment.set("LOCPATH", longSearchPath(2048));
    }
    std::atomic<int> wrong{0};
    long residentAfterWarmUp = 0;
    for (int started = 0; started < threads; started += atOnce) {
        if (started == warmUp) {
            residentAfterWarmUp = residentBytes();
        }
        std::vector<std::thread> batch;
        for (int i = 0; i < atOnce; ++i) {
            batch.emplace_back([&wrong] { wrong += uidsHandedOut() ? 0 : 1; });
        }
        for (std::thread& thread : batch) {
            thread.join();
        }
    }
    EXPECT_EQ(wrong.load(), 0);
    const long growth = residentBytes() - residentAfterWarmUp;
    std::printf("resident set grew by %ld KiB over %d threads\n", growth / 1024, threads - warmUp);
    if (!underAChecker()) {
        EXPECT_LE(growth, residentBound);
    }
}

INSTANTIATE_TEST_SUITE_P(SearchPath, ResidentSet, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithLocpath" : "WithoutLocpath");
                         });

// A setting whose name or LOCPATH is the start of another's is another key:
// the table compares whole texts. Each pair of calls meets two settings that
// give different locales (one finds the Latin-1 locale, the other finds
// none, and the thread's C locale stands in); sharing a slot would hand the
// second call the first call's locale.
struct Setting {
    const char* name;
    bool withTestLocales;  // LOCPATH goes on to the folder of the generated locales
};

struct SharedStartCase : NamedCase {
    Setting first;
    Setting second;
};

class KeysSharingTheirStart : public testing::TestWithParam<SharedStartCase> {};

TEST_P(KeysSharingTheirStart, AreLookedUpEachForItself) {
    if (!haveLatin1Locale()) {
        GTEST_SKIP() << latin1Missing;
    }
    const SharedStartCase& c = GetParam();
    ScopedEnvironment environment;
    environment.unset("LC_CTYPE").unset("LANG");
    // A folder of the case's own, so that no earlier call filled the slots.
    const std::string start = std::string("/nonexistent/") + c.name;
    const long before = newlocaleCalls();
    for (const Setting& setting : {c.first, c.second}) {
        environment.set("LC_ALL", setting.name);
        environment.set("LOCPATH", setting.withTestLocales ? start + ":" + CVCLIENTCFG_TEST_LOCALES : start);
        const bool found = setting.withTestLocales && std::string(setting.name) == latin1Locale;
        EXPECT_EQ(eAcuteHandedOut(), found ? std::optional<std::string>("\xE9") : std::nullopt)
            << setting.name << " with LOCPATH " << (setting.withTestLocales ? "longer" : "shorter");
    }
    EXPECT_EQ(newlocaleCalls(), before + 2) << "the two settings did not get a lookup each";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeysSharingTheirStart,
    testing::Values(SharedStartCase{"ShorterLocpathAfterTheLonger", {latin1Locale, true}, {latin1Locale, false}},
                    SharedStartCase{"ShorterLocpathBeforeTheLonger", {latin1Locale, false}, {latin1Locale, true}},
                    SharedStartCase{"ShorterNameAfterTheLonger", {latin1Locale, true}, {"en_US", true}},
                    SharedStartCase{"ShorterNameBeforeTheLonger", {"en_US", true}, {latin1Locale, true}}),
    caseName);

// Environments in which glibc's newlocale leaks at every call (a copy of
// LOCPATH), and which the table once did not keep: a name that no locale
// answers to, and keys too long for the table's key store. One environment
// held for many calls: after the first, no call may ask newlocale again,
// and the resident set stays put. The count is checked as the calls go, so
// that a library that asks again fails at once rather than at the end of a
// growth of gigabytes.
struct UnusualCase {
    const char* label;
    std::string name;
    std::size_t searchPathBytes;  // 0: LOCPATH unset; 1: /usr/lib/locale; else longer than this
    bool found;                   // whether a locale answers to the name
    long calls;                   // without a checker
    long callsUnderAChecker;      // valgrind takes milliseconds to read a long text
};

std::ostream& operator<<(std::ostream& out, const UnusualCase& c) {
    return out << c.label;
}

constexpr std::size_t beyondTheKeyStore = std::size_t{64} * 1024 + 1024;

class UnusualEnvironment : public testing::TestWithParam<UnusualCase> {};

TEST_P(UnusualEnvironment, AsksNewlocaleOnceAndKeepsTheResidentSetBounded) {
    const UnusualCase& c = GetParam();
    const long calls = underAChecker() ? c.callsUnderAChecker : c.calls;
    const long warmUp = std::min(1000L, calls / 2);
    ScopedEnvironment environment;
    environment.unset("LC_CTYPE").unset("LANG").unset("LOCPATH").set("LC_ALL", c.name);
    if (c.searchPathBytes == 1) {
        environment.set("LOCPATH", "/usr/lib/locale");
    } else if (c.searchPathBytes > 0) {
        // One folder of that length, then the system's locales: glibc
        // copies the whole of LOCPATH at each newlocale, however many
        // folders it holds, and a first lookup through one folder is quick
        // under a checker too.
        std::string searchPath = "/nonexistent/";
        searchPath.append(c.searchPathBytes, 'p');
        environment.set("LOCPATH", searchPath + ":/usr/lib/locale");
    }
    const std::optional<std::string> eAcute = c.found ? std::optional<std::string>("\xC3\xA9") : std::nullopt;
    ASSERT_EQ(eAcuteHandedOut(), eAcute);
    const long made = newlocaleCalls();
    long residentAfterWarmUp = 0;
    for (long call = 1; call < calls; ++call) {
        if (call == warmUp) {
            residentAfterWarmUp = residentBytes();
        }
        if (call % 100 == 0) {
            ASSERT_EQ(eAcuteHandedOut(), eAcute) << "call " << call;
            ASSERT_EQ(newlocaleCalls(), made) << "newlocale asked again by call " << call;
        } else {
            ASSERT_TRUE(uidsHandedOut()) << "call " << call;
        }
    }
    const long growth = residentBytes() - residentAfterWarmUp;
    std::printf("resident set grew by %ld KiB over %ld calls\n", growth / 1024, calls - warmUp);
    if (!underAChecker()) {
        EXPECT_LE(growth, residentBound);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusualEnvironment,
    testing::Values(UnusualCase{"MissingNameWithLocpath", "zz_ZZ.UTF-8", 1, false, 1000000, 10000},
                    UnusualCase{"MissingNameWithoutLocpath", "zz_ZZ.UTF-8", 0, false, 1000000, 10000},
                    UnusualCase{"LocpathLongerThanTheKeyStore", "C.UTF-8", beyondTheKeyStore, true, 1000000, 400},
                    UnusualCase{"MissingNameWithALongLocpath", "zz_ZZ.UTF-8", beyondTheKeyStore, false, 1000000, 400},
                    UnusualCase{"NameLongerThanTheKeyStore", std::string(beyondTheKeyStore, 'x'), 0, false, 1000000,
                                400}),
    [](const testing::TestParamInfo<UnusualCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace cvclientcfg::test
