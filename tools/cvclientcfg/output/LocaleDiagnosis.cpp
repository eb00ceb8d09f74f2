#include "output/LocaleDiagnosis.h"

#include <cstdlib>
#include <string>

#include "cvclientcfg.h"
#include "text/LocaleText.h"

namespace cvclientcfg::tool {
namespace {

// "ANSI_X3.4-1968" is the C library's name for ASCII, which few would know.
std::string encodingOf(const std::string& codeset) {
    if (codeset == "ANSI_X3.4-1968") {
        return "encoding " + codeset + ", which takes ASCII only";
    }
    return "encoding " + codeset;
}

}  // namespace

ConversionLocale libraryConversionLocale() {
    char* codeset = nullptr;
    int fromEnvironment = 0;
    ConversionLocale used;
    if (getConversionCodeset(&codeset, &fromEnvironment) == 0 && codeset != nullptr) {
        // Copied into a std::string here because the buffer is released below.
        used.codeset = codeset;
        used.fromEnvironment = fromEnvironment != 0;
    }
    releaseBuffer(&codeset);
    return used;
}

LocaleSetting environmentLocale() {
    // With LC_ALL="" and LANG="de_DE.UTF-8", and LC_CTYPE unset, the result is {"LANG",
    // "de_DE.UTF-8"}.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            return {variable, value};
        }
    }
    return {};
}

std::string explainEncodingFailure(const LocaleSetting& setting) {
    const ConversionLocale used = libraryConversionLocale();
    const std::string names = setting.variable.empty()
                                  ? std::string("none of LC_ALL, LC_CTYPE and LANG names a locale")
                                  : setting.variable + " names the locale '" + toShownName(setting.name) + "'";
    // Must come first: an empty codeset leaves fromEnvironment false, so the next test would blame
    // the locale name.
    if (used.codeset.empty()) {
        return names + ", and the text is not valid in its encoding";
    }
    if (!used.fromEnvironment) {
        return names + ", which is not installed or is no locale name the library takes, so it converts in " +
               "the locale the tool runs in, " + encodingOf(used.codeset);
    }
    if (setting.variable.empty()) {
        return names + ", so the library converts in the C locale, " + encodingOf(used.codeset);
    }
    return names + ", and the text is not valid in its " + encodingOf(used.codeset);
}

}  // namespace cvclientcfg::tool
