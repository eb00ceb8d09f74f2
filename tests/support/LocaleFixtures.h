// Fixtures for tests of which locale the library converts in: the locale
// environment of a test, the host's own locale choices (made for the test,
// then compared around every call), and what "é" becomes in the encodings
// the tests tell apart.
#ifndef CVCLIENTCFG_TESTS_SUPPORT_LOCALEFIXTURES_H
#define CVCLIENTCFG_TESTS_SUPPORT_LOCALEFIXTURES_H

#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "NamedCases.h"
#include "TestLocales.h"
#include "cvclientcfg.h"

namespace cvclientcfg::test {

// A name that no locale answers to, wherever LOCPATH points.
constexpr const char* uninstalledLocale = "zz_ZZ.NOT-INSTALLED";

// Where LOCPATH points: the generated locales (then the system's), nowhere
// (unset), or a folder without locales.
enum class SearchPath { generated, unset, withoutLocales };

// The variables that decide the LC_CTYPE locale; nullopt leaves one unset.
struct LocaleEnvironment {
    std::optional<std::string> lcAll;
    std::optional<std::string> lcCtype;
    std::optional<std::string> lang;
    SearchPath searchPath = SearchPath::generated;

    bool namesLatin1() const { return lcAll == latin1Locale || lcCtype == latin1Locale || lang == latin1Locale; }
};

inline std::ostream& operator<<(std::ostream& out, const LocaleEnvironment& environment) {
    const auto show = [&out](const char* name, const std::optional<std::string>& value) {
        out << name << '=' << (value ? '"' + *value + '"' : std::string("(unset)")) << ' ';
    };
    show("LC_ALL", environment.lcAll);
    show("LC_CTYPE", environment.lcCtype);
    show("LANG", environment.lang);
    switch (environment.searchPath) {
        case SearchPath::generated: return out << "LOCPATH=(the generated locales)";
        case SearchPath::unset: return out << "LOCPATH=(unset)";
        case SearchPath::withoutLocales: return out << "LOCPATH=(a folder without locales)";
    }
    return out;
}

constexpr const char* folderWithoutLocales = "/nonexistent-locale-folder";

// Sets the environment's variables in `scope`, which restores them later.
inline void apply(ScopedEnvironment& scope, const LocaleEnvironment& environment) {
    const std::pair<const char*, const std::optional<std::string>*> variables[] = {
        {"LC_ALL", &environment.lcAll}, {"LC_CTYPE", &environment.lcCtype}, {"LANG", &environment.lang}};
    for (const auto& [name, value] : variables) {
        if (*value) {
            scope.set(name, **value);
        } else {
            scope.unset(name);
        }
    }
    switch (environment.searchPath) {
        case SearchPath::generated: scope.set("LOCPATH", testLocalePath()); break;
        case SearchPath::unset: scope.unset("LOCPATH"); break;
        case SearchPath::withoutLocales: scope.set("LOCPATH", folderWithoutLocales); break;
    }
}

// The encodings the tests tell apart by how "é" crosses the boundary: not at
// all (the C locale, ASCII), as two bytes, or as one.
enum class Encoding { ascii, utf8, latin1 };

inline std::ostream& operator<<(std::ostream& out, Encoding encoding) {
    switch (encoding) {
        case Encoding::ascii: return out << "ASCII";
        case Encoding::utf8: return out << "UTF-8";
        case Encoding::latin1: return out << "ISO-8859-1";
    }
    return out;
}

// Checks both directions of the library's conversion of "é" against the
// encoding: what _xp_wcstombs hands out, and what _xp_mbstowcs makes of its
// UTF-8 bytes.
inline void expectConvertsAs(Encoding encoding) {
    SCOPED_TRACE(testing::Message() << "converting as " << encoding);
    char* buffer = nullptr;
    const int toBytes = _xp_wcstombs(&buffer, L"\u00e9");
    const std::optional<std::string> bytes = buffer != nullptr ? std::optional<std::string>(buffer) : std::nullopt;
    releaseBuffer(&buffer);
    std::wstring wide = L"before";
    char utf8[] = "\xC3\xA9";
    const int toWide = _xp_mbstowcs(wide, utf8);
    switch (encoding) {
        case Encoding::ascii:
            EXPECT_EQ(toBytes, EILSEQ);
            EXPECT_EQ(bytes, std::nullopt);
            EXPECT_EQ(toWide, EILSEQ);
            EXPECT_EQ(wide, L"before");
            break;
        case Encoding::utf8:
            EXPECT_EQ(toBytes, 0);
            EXPECT_EQ(bytes, std::optional<std::string>("\xC3\xA9"));
            EXPECT_EQ(toWide, 0);
            EXPECT_EQ(wide, L"\u00e9");
            break;
        case Encoding::latin1:
            EXPECT_EQ(toBytes, 0);
            EXPECT_EQ(bytes, std::optional<std::string>("\xE9"));
            EXPECT_EQ(toWide, 0);
            EXPECT_EQ(wide, L"\u00c3\u00a9");
            break;
    }
}

// What a host can observe of its locale: the process locale's name for every
// category, the calling thread's locale object, the codeset it converts in
// and the bytes its own wcstombs gives "é".
struct HostLocale {
    std::string process;
    locale_t thread;
    std::string codeset;
    std::size_t bytesOfEAcute;

    static HostLocale now() {
        return {setlocale(LC_ALL, nullptr), uselocale(static_cast<locale_t>(nullptr)), nl_langinfo(CODESET),
                std::wcstombs(nullptr, L"\u00e9", 0)};
    }
    bool operator==(const HostLocale& other) const {
        return process == other.process && thread == other.thread && codeset == other.codeset &&
               bytesOfEAcute == other.bytesOfEAcute;
    }
};

inline std::ostream& operator<<(std::ostream& out, const HostLocale& host) {
    return out << "{process \"" << host.process << "\", thread locale " << static_cast<const void*>(host.thread)
               << (host.thread == LC_GLOBAL_LOCALE ? " (global)" : "") << ", codeset " << host.codeset
               << ", wcstombs of U+00E9 " << static_cast<long>(host.bytesOfEAcute) << '}';
}

// The locale a host chose before calling the library: its process locale
// (setlocale), and over it possibly a thread locale of its own (uselocale);
// null leaves one as the program started. `own` is how that locale encodes.
struct HostSetting : NamedCase {
    const char* processLocale;
    const char* threadLocale;
    Encoding own;

    bool namesLatin1() const {
        return (processLocale != nullptr && std::string(processLocale) == latin1Locale) ||
               (threadLocale != nullptr && std::string(threadLocale) == latin1Locale);
    }
};

// Applies a host setting for its lifetime and undoes it afterwards. The
// generated locales are found through LOCPATH, which must point to them
// while it is applied.
class ScopedHostSetting {
public:
    explicit ScopedHostSetting(const HostSetting& setting) : previousProcess_(setlocale(LC_ALL, nullptr)) {
        if (setting.processLocale != nullptr) {
            applied_ = setlocale(LC_ALL, setting.processLocale) != nullptr;
        }
        if (setting.threadLocale != nullptr) {
            threadLocale_ = newlocale(LC_ALL_MASK, setting.threadLocale, static_cast<locale_t>(nullptr));
            applied_ = applied_ && threadLocale_ != nullptr;
            if (threadLocale_ != nullptr) {
                previousThread_ = uselocale(threadLocale_);
            }
        }
    }
    ~ScopedHostSetting() {
        if (threadLocale_ != nullptr) {
            uselocale(previousThread_);
            freelocale(threadLocale_);
        }
        setlocale(LC_ALL, previousProcess_.c_str());
    }
    ScopedHostSetting(const ScopedHostSetting&) = delete;
    ScopedHostSetting& operator=(const ScopedHostSetting&) = delete;

    // False when a locale the host names could not be made.
    bool applied() const { return applied_; }

private:
    std::string previousProcess_;
    locale_t threadLocale_ = nullptr;
    locale_t previousThread_ = nullptr;
    bool applied_ = true;
};

}  // namespace cvclientcfg::test

#endif  // CVCLIENTCFG_TESTS_SUPPORT_LOCALEFIXTURES_H
