// The environment is read at every call: a change between two calls, of a
// locale variable or of LOCPATH, takes effect at the second, in every thread,
// and each thread's own locale stays its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Equivalence.h"
#include "HostLocale.h"
#include "LocaleEnvironments.h"
#include "ReferenceConversion.h"
#include "TestLocales.h"

namespace {

using cvclientcfg_test::HostLocale;
using cvclientcfg_test::Narrowed;
using cvclientcfg_test::ScopedEnvironment;

const std::wstring cafe = L"caf\u00e9";
const std::string cafeUtf8 = "caf\xc3\xa9";
const std::string cafeLatin1 = "caf\xe9";

// What "café" must become at a step: besides matching the reference, the
// steps whose locale is certain say so, which keeps the reference honest.
enum class Cafe { utf8, latin1, unconvertible, asTheReference };

struct EnvironmentStep {
    const char* what;
    std::vector<std::pair<const char*, std::optional<std::string>>> changes;  // nullopt: unset
    Cafe cafe;
};

std::optional<Narrowed> certainCafe(Cafe expected) {
    switch (expected) {
        case Cafe::utf8: return Narrowed{0, cafeUtf8};
        case Cafe::latin1: return Narrowed{0, cafeLatin1};
        case Cafe::unconvertible: return Narrowed{EILSEQ, std::nullopt};
        case Cafe::asTheReference: return std::nullopt;
    }
    return std::nullopt;
}

TEST(EnvironmentChange, BetweenTwoCallsTakesEffectAtTheSecond) {
    if (!cvclientcfg_test::haveLatin1Locale()) {
        GTEST_SKIP() << cvclientcfg_test::latin1Missing;
    }
    const std::string locales = cvclientcfg_test::testLocalePath();
    const std::string latin1 = cvclientcfg_test::latin1Locale;
    const std::vector<EnvironmentStep> steps = {
        {"LANG=C.UTF-8 alone", {{"LC_ALL", {}}, {"LC_CTYPE", {}}, {"LANG", "C.UTF-8"}, {"LOCPATH", locales}},
         Cafe::utf8},
        {"LANG becomes Latin-1", {{"LANG", latin1}}, Cafe::latin1},
        {"LC_ALL=C is set over it", {{"LC_ALL", "C"}}, Cafe::unconvertible},
        {"LC_ALL is emptied", {{"LC_ALL", ""}}, Cafe::latin1},
        {"LC_CTYPE=C.UTF-8 is set", {{"LC_CTYPE", "C.UTF-8"}}, Cafe::utf8},
        {"LC_CTYPE is unset again", {{"LC_CTYPE", {}}}, Cafe::latin1},
        {"LOCPATH is unset: the generated locale is out of reach", {{"LOCPATH", {}}}, Cafe::asTheReference},
        {"LOCPATH is back", {{"LOCPATH", locales}}, Cafe::latin1},
        {"LANG=C.UTF-8 again", {{"LANG", "C.UTF-8"}}, Cafe::utf8},
        {"LOCPATH names a folder without locales", {{"LOCPATH", "/nonexistent-locale-folder"}},
         Cafe::asTheReference},
        {"LOCPATH is back again", {{"LOCPATH", locales}}, Cafe::utf8},
        {"LC_ALL names an uninstalled locale: the thread's own is used",
         {{"LC_ALL", cvclientcfg_test::uninstalledLocale}}, Cafe::unconvertible},
        {"LC_ALL is unset", {{"LC_ALL", {}}}, Cafe::utf8},
    };
    ScopedEnvironment environment;
    for (const EnvironmentStep& step : steps) {
        SCOPED_TRACE(step.what);
        for (const auto& [name, value] : step.changes) {
            if (value) {
                environment.set(name, *value);
            } else {
                environment.unset(name);
            }
        }
        if (const auto certain = certainCafe(step.cafe)) {
            EXPECT_EQ(cvclientcfg_test::libraryNarrow(cafe), *certain);
        }
        cvclientcfg_test::expectEquivalentConversions();
    }
}

// The thread locales that the threads of a host pick for themselves; null:
// the thread never calls uselocale.
const std::vector<const char*>& threadLocales() {
    static const std::vector<const char*> names = {nullptr, "C.UTF-8", "POSIX", nullptr, "C.UTF-8", "C"};
    return names;
}

// Each thread sets its own locale, then converts over and over, comparing
// every outcome with the reference it worked out for itself, and its own
// locale after every call. Returns the number of mismatches.
int convertInThreadsAtOnce() {
    constexpr int callsPerThread = 200;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (const char* own : threadLocales()) {
        threads.emplace_back([own, &mismatches] {
            locale_t chosen = own != nullptr ? newlocale(LC_ALL_MASK, own, static_cast<locale_t>(nullptr)) : nullptr;
            if (chosen != nullptr) {
                uselocale(chosen);
            }
            const HostLocale host = HostLocale::now();
            const cvclientcfg_test::ReferenceLocale reference;
            const Narrowed expectedNarrow = reference.narrow(cafe);
            const auto expectedWide = reference.widen(cafeUtf8, L"before");
            for (int call = 0; call < callsPerThread; ++call) {
                const bool same = cvclientcfg_test::libraryNarrow(cafe) == expectedNarrow &&
                                  cvclientcfg_test::libraryWiden(cafeUtf8, L"before") == expectedWide &&
                                  HostLocale::now() == host;
                mismatches += same ? 0 : 1;
            }
            if (chosen != nullptr) {
                uselocale(LC_GLOBAL_LOCALE);
                freelocale(chosen);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return mismatches.load();
}

TEST(EnvironmentChange, ThreadsConvertingAtOnceEachMatchTheReference) {
    const HostLocale host = HostLocale::now();
    {
        ScopedEnvironment environment;
        environment.unset("LC_ALL").unset("LC_CTYPE").unset("LOCPATH").set("LANG", "C.UTF-8");
        EXPECT_EQ(convertInThreadsAtOnce(), 0) << "with LANG=C.UTF-8";
    }
    {
        // No usable locale named: each thread falls back to its own.
        ScopedEnvironment environment;
        environment.unset("LC_CTYPE").unset("LOCPATH").set("LC_ALL", cvclientcfg_test::uninstalledLocale);
        EXPECT_EQ(convertInThreadsAtOnce(), 0) << "with LC_ALL naming an uninstalled locale";
    }
    EXPECT_EQ(HostLocale::now(), host);
}

}  // namespace
