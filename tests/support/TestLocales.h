// Helpers for tests that run under a chosen locale environment.
#ifndef CVCLIENTCFG_TESTS_TESTLOCALES_H
#define CVCLIENTCFG_TESTS_TESTLOCALES_H

#include <stdlib.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cvclientcfg::test {

// The locale the tests generate with localedef when the machine lacks it,
// and the reason a test that needs it gives when it skips.
constexpr const char* latin1Locale = "en_US.ISO-8859-1";
constexpr const char* latin1Missing =
    "en_US.ISO-8859-1 could not be generated with localedef into " CVCLIENTCFG_TEST_LOCALES;

// The folder that holds the locales generated for the tests, followed by the
// system's own, for LOCPATH.
inline std::string testLocalePath() { return std::string(CVCLIENTCFG_TEST_LOCALES) + ":/usr/lib/locale"; }

// Whether the generated en_US.ISO-8859-1 locale is there.
inline bool haveLatin1Locale() {
    struct stat info {};
    return ::stat((std::string(CVCLIENTCFG_TEST_LOCALES) + "/en_US.ISO-8859-1/LC_CTYPE").c_str(), &info) == 0;
}

// Sets or unsets environment variables for its lifetime and restores them
// afterwards, so that tests do not depend on one another's order.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    ScopedEnvironment& set(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
        return *this;
    }
    ScopedEnvironment& unset(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
        return *this;
    }
    // Only `variable` decides LC_CTYPE: LC_ALL, LC_CTYPE and LANG are cleared
    // first, and LOCPATH finds the generated locales.
    ScopedEnvironment& onlyLocale(const std::string& variable, const std::string& locale) {
        unset("LC_ALL").unset("LC_CTYPE").unset("LANG");
        set("LOCPATH", testLocalePath());
        return set(variable, locale);
    }

private:
    void remember(const std::string& name) {
        if (saved_.count(name) != 0) {
            return;
        }
        const char* value = ::getenv(name.c_str());
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }

    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace cvclientcfg::test

// Skips the running test when `locale` names the Latin-1 locale and it could
// not be generated.
#define CVCLIENTCFG_SKIP_WITHOUT_LOCALE(locale)                                           \
    if (std::string(locale) == ::cvclientcfg::test::latin1Locale &&                        \
        !::cvclientcfg::test::haveLatin1Locale()) {                                        \
        GTEST_SKIP() << ::cvclientcfg::test::latin1Missing;                                \
    }

#endif  // CVCLIENTCFG_TESTS_TESTLOCALES_H
