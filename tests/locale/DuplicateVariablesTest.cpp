// An environment that holds a variable twice, as execve and a host's own
// environ array allow: the library reads what getenv reads (the first
// entry), as setlocale does.
#include <gtest/gtest.h>
#include <locale.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "HandedOut.h"
#include "NamedCases.h"
#include "TestLocales.h"
#include "cvclientcfg.h"

namespace cvclientcfg::test {
namespace {

// Puts `entries` in place of the process's environment for its lifetime.
class ReplacedEnvironment {
public:
    explicit ReplacedEnvironment(const std::vector<std::string>& entries) : texts_(entries) {
        for (std::string& text : texts_) {
            pointers_.push_back(&text[0]);
        }
        pointers_.push_back(nullptr);
        saved_ = environ;
        environ = pointers_.data();
    }
    ~ReplacedEnvironment() { environ = saved_; }
    ReplacedEnvironment(const ReplacedEnvironment&) = delete;
    ReplacedEnvironment& operator=(const ReplacedEnvironment&) = delete;

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
    char** saved_ = nullptr;
};

const std::string generated = "LOCPATH=" + testLocalePath();
const std::optional<std::string> utf8("\xC3\xA9");
const std::optional<std::string> latin1("\xE9");

struct DuplicateCase : NamedCase {
    std::vector<std::string> entries;
    const char* variable;  // the one whose first entry decides
    std::optional<std::string> eAcute;
};

class DuplicateVariable : public testing::TestWithParam<DuplicateCase> {};

TEST_P(DuplicateVariable, IsReadAsGetenvReadsIt) {
    const DuplicateCase& c = GetParam();
    const ReplacedEnvironment environment(c.entries);
    // The case says what getenv gives: the first entry of the variable.
    const char* value = std::getenv(c.variable);
    ASSERT_NE(value, nullptr);
    for (const std::string& entry : c.entries) {
        if (entry.compare(0, std::string(c.variable).size() + 1, std::string(c.variable) + "=") == 0) {
            ASSERT_EQ(std::string(c.variable) + "=" + value, entry) << "getenv reads another entry";
            break;
        }
    }
    EXPECT_EQ(eAcuteHandedOut(), c.eAcute);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DuplicateVariable,
    testing::Values(DuplicateCase{"LangUtf8ThenC", {"LANG=C.UTF-8", "LANG=C"}, "LANG", utf8},
                    DuplicateCase{"LangCThenUtf8", {"LANG=C", "LANG=C.UTF-8"}, "LANG", std::nullopt},
                    DuplicateCase{"LcAllUtf8ThenC", {"LANG=C", "LC_ALL=C.UTF-8", "LC_ALL=C"}, "LC_ALL", utf8},
                    DuplicateCase{"LcAllCThenUtf8", {"LC_ALL=C", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"}, "LC_ALL",
                                  std::nullopt},
                    DuplicateCase{"LcCtypeUtf8ThenC", {"LC_CTYPE=C.UTF-8", "LANG=C", "LC_CTYPE=C"}, "LC_CTYPE",
                                  utf8},
                    // The first LC_ALL is empty, so it counts as unset: the
                    // later one is not read in its place.
                    DuplicateCase{"EmptyLcAllThenC", {"LC_ALL=", "LC_ALL=C", "LANG=C.UTF-8"}, "LC_ALL", utf8}),
    caseName);

// LOCPATH decides which locale the library takes from those it made before:
// a call whose first LOCPATH finds no locale must not take the one that its
// second LOCPATH found in an earlier call.
TEST(DuplicateLocpath, IsReadAsGetenvReadsIt) {
    CVCLIENTCFG_SKIP_WITHOUT_LOCALE(latin1Locale);
    if (const locale_t installed = newlocale(LC_CTYPE_MASK, latin1Locale, static_cast<locale_t>(nullptr))) {
        freelocale(installed);
        GTEST_SKIP() << latin1Locale << " is installed on the system: every LOCPATH finds it";
    }
    const std::string latin1Name = std::string("LC_ALL=") + latin1Locale;
    const struct {
        std::vector<std::string> entries;
        std::optional<std::string> eAcute;
    } steps[] = {
        {{latin1Name, generated}, latin1},
        {{latin1Name, "LOCPATH=/nonexistent", generated}, std::nullopt},
        {{latin1Name, generated, "LOCPATH=/nonexistent"}, latin1},
    };
    for (const auto& step : steps) {
        const ReplacedEnvironment environment(step.entries);
        EXPECT_EQ(eAcuteHandedOut(), step.eAcute) << "LOCPATH=" << std::getenv("LOCPATH");
    }
}

}  // namespace
}  // namespace cvclientcfg::test
