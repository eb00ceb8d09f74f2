// The locale variables of a test environment, and the values they take.
#ifndef CVCLIENTCFG_TESTS_LOCALE_LOCALEENVIRONMENTS_H
#define CVCLIENTCFG_TESTS_LOCALE_LOCALEENVIRONMENTS_H

#include <optional>
#include <string>

#include "TestLocales.h"

namespace cvclientcfg_test {

constexpr const char* latin1Locale = "en_US.ISO-8859-1";
constexpr const char* uninstalledLocale = "zz_ZZ.NOT-INSTALLED";
constexpr const char* latin1Missing =
    "en_US.ISO-8859-1 could not be generated with localedef into " CVCLIENTCFG_TEST_LOCALES;

// LC_ALL, LC_CTYPE and LANG; nullopt leaves a variable unset.
struct LocaleVariables {
    std::optional<std::string> lcAll;
    std::optional<std::string> lcCtype;
    std::optional<std::string> lang;

    bool namesLatin1() const { return lcAll == latin1Locale || lcCtype == latin1Locale || lang == latin1Locale; }
};

// Sets the variables (and LOCPATH, so that the generated locales are found)
// in `environment`, which restores them all afterwards.
inline void applyVariables(ScopedEnvironment& environment, const LocaleVariables& variables) {
    environment.set("LOCPATH", testLocalePath());
    const std::pair<const char*, const std::optional<std::string>*> settings[] = {
        {"LC_ALL", &variables.lcAll}, {"LC_CTYPE", &variables.lcCtype}, {"LANG", &variables.lang}};
    for (const auto& [name, value] : settings) {
        if (*value) {
            environment.set(name, **value);
        } else {
            environment.unset(name);
        }
    }
}

}  // namespace cvclientcfg_test

#endif  // CVCLIENTCFG_TESTS_LOCALE_LOCALEENVIRONMENTS_H
