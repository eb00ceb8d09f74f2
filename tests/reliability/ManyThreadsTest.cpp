// Hosts may call the library from several threads at once: it converts in a
// locale of the calling thread only, and the locale objects it shares between
// threads never change once made. Eight threads
// call configureClient and getDiscoveredUIDs side by side, with varied
// declarations, while the host's own locale (the process locale, and in some
// threads a thread locale of their own) differs from the one the environment
// names. Every result is checked, and the host's locales must be unchanged.
#include <gtest/gtest.h>
#include <locale.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "TestLocales.h"
#include "cvclientcfg.h"

namespace cvclientcfg::test {
namespace {

constexpr int threadCount = 8;
constexpr int callsPerThread = 10000;

struct Declaration {
    const char* text;
    unsigned long statusInUtf8;  // when the environment names C.UTF-8
    unsigned long statusInC;     // when it names C
};

const Declaration declarations[] = {
    {"", 0, 0},
    {";FILESYSTEM=STANDARD", 0, 0},
    {"|FORCE_CONFIGURE=YES|CVUSER_DOMAIN=CORP|CVUSER_NAME=operator|CVUSER_PWD=secret", 0, 0},
    {";CVUSER_NAME=J\xc3\xb6rg;CVUSER_PWD=p\xe2\x82\xac\xf0\x9f\x94\x91", 0, EILSEQ},
    {"=A=B=C=D", 0, 0},
    {";CVUSER_NAME=\xff\xfe", EILSEQ, EILSEQ},
    {";;;A=1;;B=2;NOTE=a=b;", 0, 0},
};

struct LocaleSetting {
    const char* environment;  // what LC_ALL names
    const char* process;      // what the host set with setlocale
    const char* thread;       // what odd-numbered threads set with uselocale
};

std::ostream& operator<<(std::ostream& out, const LocaleSetting& setting) {
    return out << "environment " << setting.environment << ", host " << setting.process;
}

// Counts the mismatches instead of asserting in the threads, and keeps the
// first for the report.
class Findings {
public:
    void add(const std::string& what) {
        if (count_.fetch_add(1) == 0) {
            first_ = what;
        }
    }
    void called() { calls_.fetch_add(1, std::memory_order_relaxed); }
    int count() const { return count_.load(); }
    long calls() const { return calls_.load(); }
    const std::string& first() const { return first_; }

private:
    std::atomic<int> count_{0};
    std::atomic<long> calls_{0};
    std::string first_;  // written once, by the first finder, read after join
};

void callRepeatedly(int threadIndex, bool utf8Environment, const char* threadLocaleName, Findings& findings) {
    locale_t own = nullptr;
    if (threadLocaleName != nullptr) {
        own = newlocale(LC_ALL_MASK, threadLocaleName, nullptr);
        if (own == nullptr) {
            findings.add("newlocale failed");
            return;
        }
        uselocale(own);
    }
    const locale_t expectedThreadLocale = uselocale(nullptr);
    const std::size_t declarationCount = sizeof declarations / sizeof declarations[0];
    for (int call = 0; call < callsPerThread; ++call) {
        const Declaration& declaration = declarations[(static_cast<std::size_t>(call) + threadIndex) % declarationCount];
        char* message = nullptr;
        const unsigned long status = configureClient(declaration.text, &message);
        const unsigned long expected = utf8Environment ? declaration.statusInUtf8 : declaration.statusInC;
        if (status != expected || message == nullptr || message[0] != '\0') {
            findings.add(std::string("configureClient(\"") + declaration.text + "\") gave " + std::to_string(status));
        }
        releaseBuffer(&message);

        char* uids = nullptr;
        if (getDiscoveredUIDs(&uids) != 0 || uids == nullptr || std::strcmp(uids, "FSSTANDARD") != 0) {
            findings.add("getDiscoveredUIDs gave another list");
        }
        releaseBuffer(&uids);
        findings.called();

        if (uselocale(nullptr) != expectedThreadLocale) {
            findings.add("the thread's locale changed");
        }
    }
    if (own != nullptr) {
        uselocale(LC_GLOBAL_LOCALE);
        freelocale(own);
    }
}

class ManyThreadsTest : public testing::TestWithParam<LocaleSetting> {};

TEST_P(ManyThreadsTest, CallsFromEightThreadsGiveTheirResultsAndLeaveTheHostsLocale) {
    const LocaleSetting setting = GetParam();
    ScopedEnvironment environment;
    environment.onlyLocale("LC_ALL", setting.environment);

    const std::string processBefore = setlocale(LC_ALL, nullptr);
    ASSERT_NE(setlocale(LC_ALL, setting.process), nullptr);
    const std::string hostLocale = setlocale(LC_ALL, nullptr);

    Findings findings;
    {
        std::vector<std::thread> threads;
        const bool utf8 = std::strcmp(setting.environment, "C.UTF-8") == 0;
        for (int index = 0; index < threadCount; ++index) {
            const char* threadLocale = index % 2 == 1 ? setting.thread : nullptr;
            threads.emplace_back(callRepeatedly, index, utf8, threadLocale, std::ref(findings));
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    const std::string hostLocaleAfter = setlocale(LC_ALL, nullptr);
    setlocale(LC_ALL, processBefore.c_str());

    EXPECT_EQ(findings.count(), 0) << "first: " << findings.first();
    EXPECT_EQ(findings.calls(), static_cast<long>(threadCount) * callsPerThread);
    EXPECT_EQ(hostLocaleAfter, hostLocale);
}

INSTANTIATE_TEST_SUITE_P(HostLocales, ManyThreadsTest,
                         testing::Values(LocaleSetting{"C.UTF-8", "C", "C"}, LocaleSetting{"C", "C.UTF-8", "C.UTF-8"}),
                         [](const testing::TestParamInfo<LocaleSetting>& info) {
                             return info.index == 0 ? std::string("EnvironmentUtf8HostC")
                                                    : std::string("EnvironmentCHostUtf8");
                         });

}  // namespace
}  // namespace cvclientcfg::test
