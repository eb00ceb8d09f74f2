/*
 * Finds the environment variable that decides the character type locale and words why a conversion
 * under it failed. explainEncodingFailure rules out the causes in turn, from no setting at all to
 * a locale that is not installed; what remains is a text that does not fit the locale's encoding.
 */
#include "LocaleDiagnosis.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <string>

#include "LocaleText.h"

namespace cvclientcfg::tool {
namespace {

const char* const cLocaleTakes = "the C locale is used, which takes ASCII only";

// The locale's character set, or empty when it is not installed.
std::string charsetOf(const std::string& name) {
    // Opens the locale as an object of its own, so the process's current locale stays as it is.
    const locale_t locale = newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) {
        return {};
    }
    // Copied into a string before freelocale, because the pointer from nl_langinfo_l may not be
    // used once the locale is freed.
    std::string charset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return charset;
}

}  // namespace

LocaleSetting environmentLocale() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            return {variable, value};
        }
    }
    return {};
}

std::string explainEncodingFailure(const LocaleSetting& setting) {
    if (setting.variable.empty()) {
        return std::string("none of LC_ALL, LC_CTYPE and LANG names a locale, so ") + cLocaleTakes;
    }
    const std::string names = setting.variable + " names the locale '" + toShownName(setting.name) + "'";
    if (setting.name == "C" || setting.name == "POSIX") {
        return names + ", so " + cLocaleTakes;
    }
    // setlocale(LC_ALL, "") refuses a composite value, which newlocale
    // would take, and so does the library.
    if (setting.name.find_first_of("=;") != std::string::npos) {
        return names + ", which is a composite value and no locale name, so " + cLocaleTakes;
    }
    const std::string charset = charsetOf(setting.name);
    if (charset.empty()) {
        return names + ", which is not installed, so " + cLocaleTakes;
    }
    return names + ", and the text is not valid in its encoding " + charset;
}

}  // namespace cvclientcfg::tool
