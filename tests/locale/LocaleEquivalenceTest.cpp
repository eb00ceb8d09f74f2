// Whatever the environment names and whatever locale the host chose, each
// conversion gives exactly what the C library gives in the locale made
// directly from the environment, and the host's locale stays as it was.
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "Equivalence.h"
#include "HostLocale.h"
#include "LocaleEnvironments.h"
#include "TestLocales.h"

namespace {

using cvclientcfg_test::HostSetting;
using cvclientcfg_test::LocaleVariables;
using cvclientcfg_test::ScopedEnvironment;
using cvclientcfg_test::ScopedHostSetting;

constexpr auto unset = std::nullopt;
const std::string empty;
const std::string latin1 = cvclientcfg_test::latin1Locale;
const std::string uninstalled = cvclientcfg_test::uninstalledLocale;

struct EnvironmentRow {
    const char* name;
    LocaleVariables variables;
};

// Test names say which row failed; the printer keeps GoogleTest from dumping
// the row's bytes.
void PrintTo(const EnvironmentRow& row, std::ostream* out) { *out << row.name; }

// Each variable unset, empty, naming an installed locale or one that is not
// installed, alone and against the others, so that every step of the
// LC_ALL, LC_CTYPE, LANG precedence is crossed.
const std::vector<EnvironmentRow>& environmentRows() {
    static const std::vector<EnvironmentRow> rows = {
        {"NothingSet", {unset, unset, unset}},
        {"AllEmpty", {empty, empty, empty}},
        {"LangC", {unset, unset, "C"}},
        {"LangCUtf8", {unset, unset, "C.UTF-8"}},
        {"LangCUtf8OtherSpelling", {unset, unset, "C.utf8"}},
        {"LangPosix", {unset, unset, "POSIX"}},
        {"LangLatin1", {unset, unset, latin1}},
        {"LangUninstalled", {unset, unset, uninstalled}},
        {"LangEmpty", {unset, unset, empty}},
        {"CtypeCUtf8", {unset, "C.UTF-8", unset}},
        {"CtypeLatin1", {unset, latin1, unset}},
        {"CtypeCUtf8OverLangC", {unset, "C.UTF-8", "C"}},
        {"CtypeCOverLangCUtf8", {unset, "C", "C.UTF-8"}},
        {"CtypeEmptyLeavesLangCUtf8", {unset, empty, "C.UTF-8"}},
        {"AllAndCtypeEmptyLeaveLangLatin1", {empty, empty, latin1}},
        {"CtypeUninstalledOverLangCUtf8", {unset, uninstalled, "C.UTF-8"}},
        {"CtypeLatin1OverLangCUtf8", {unset, latin1, "C.UTF-8"}},
        {"AllCUtf8OverCtypeAndLangC", {"C.UTF-8", "C", "C"}},
        {"AllCOverCtypeAndLangCUtf8", {"C", "C.UTF-8", "C.UTF-8"}},
        {"AllPosixOverLangLatin1", {"POSIX", unset, latin1}},
        {"AllLatin1OverCtypeCUtf8", {latin1, "C.UTF-8", unset}},
        {"AllCUtf8OverCtypeLatin1", {"C.UTF-8", latin1, unset}},
        {"AllEmptyLeavesCtypeCUtf8", {empty, "C.UTF-8", "C"}},
        {"AllEmptyCtypeEmptyLeavesLangCUtf8", {empty, empty, "C.UTF-8"}},
        {"AllUninstalledOverLangCUtf8", {uninstalled, unset, "C.UTF-8"}},
        {"AllUninstalledOverLangLatin1", {uninstalled, "C", latin1}},
        {"AllLatin1Only", {latin1, unset, unset}},
    };
    return rows;
}

class LocaleEquivalence : public testing::TestWithParam<std::tuple<EnvironmentRow, HostSetting>> {};

TEST_P(LocaleEquivalence, ConversionsMatchTheReferenceAndLeaveTheHostsLocale) {
    const auto& [row, host] = GetParam();
    if (row.variables.namesLatin1() && !cvclientcfg_test::haveLatin1Locale()) {
        GTEST_SKIP() << cvclientcfg_test::latin1Missing;
    }
    const ScopedHostSetting hostSetting(host);
    ASSERT_TRUE(hostSetting.applied()) << "the host's locale C.UTF-8 is not installed";
    ScopedEnvironment environment;
    cvclientcfg_test::applyVariables(environment, row.variables);
    cvclientcfg_test::expectEquivalentConversions();
}

INSTANTIATE_TEST_SUITE_P(Environments, LocaleEquivalence,
                         testing::Combine(testing::ValuesIn(environmentRows()),
                                          testing::Values(HostSetting::untouched, HostSetting::processLocale,
                                                          HostSetting::threadLocale)),
                         [](const testing::TestParamInfo<LocaleEquivalence::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    cvclientcfg_test::describe(std::get<1>(info.param));
                         });

// Beyond the rows above: every combination of the three variables, each
// taking every value, one after another in the same thread, so that the
// library sees the environment change between nearly every two calls.
class EveryCombination : public testing::TestWithParam<HostSetting> {};

TEST_P(EveryCombination, OfTheThreeVariablesConvertsAsTheReference) {
    std::vector<std::optional<std::string>> values = {unset, empty, "C", "C.UTF-8", "POSIX", uninstalled};
    if (cvclientcfg_test::haveLatin1Locale()) {
        values.emplace_back(latin1);
    } else {
        std::cout << "combinations naming en_US.ISO-8859-1 left out: " << cvclientcfg_test::latin1Missing << '\n';
    }
    const ScopedHostSetting hostSetting(GetParam());
    ASSERT_TRUE(hostSetting.applied()) << "the host's locale C.UTF-8 is not installed";
    for (const auto& lcAll : values) {
        for (const auto& lcCtype : values) {
            for (const auto& lang : values) {
                const LocaleVariables variables{lcAll, lcCtype, lang};
                SCOPED_TRACE(testing::Message() << "LC_ALL=" << lcAll.value_or("(unset)") << " LC_CTYPE="
                                                << lcCtype.value_or("(unset)") << " LANG=" << lang.value_or("(unset)"));
                ScopedEnvironment environment;
                cvclientcfg_test::applyVariables(environment, variables);
                cvclientcfg_test::expectEquivalentConversions();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, EveryCombination,
                         testing::Values(HostSetting::untouched, HostSetting::processLocale,
                                         HostSetting::threadLocale),
                         [](const testing::TestParamInfo<HostSetting>& info) {
                             return std::string(cvclientcfg_test::describe(info.param));
                         });

}  // namespace
