#include "EnvironmentLocale.h"

#include <unistd.h>

#include <cstring>
#include <initializer_list>

namespace cvclientcfg {
namespace {

// The value of `entry` when it starts with `prefix` ("NAME="), else null.
// Compares up to the first difference, so it reads no further than the
// entry's own end.
const char* valueAfter(const char* entry, const char* prefix) {
    for (; *prefix != '\0'; ++entry, ++prefix) {
        if (*entry != *prefix) {
            return nullptr;
        }
    }
    return entry;
}

const char* nonEmpty(const char* value) { return (value != nullptr && value[0] != '\0') ? value : nullptr; }

}  // namespace

// Four getenv calls would walk the environment four times, comparing every
// entry each time; the locale variables all start with 'L', so one walk that
// passes over every other entry at its first character finds them all.
LocaleVariables readLocaleVariables() {
    LocaleVariables variables;
    if (environ == nullptr) {
        return variables;
    }
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const char* text = *entry;
        if (text[0] != 'L') {
            continue;
        }
        const char** slot = nullptr;
        const char* value = nullptr;
        if (text[1] == 'C') {
            if ((value = valueAfter(text, "LC_ALL=")) != nullptr) {
                slot = &variables.lcAll;
            } else if ((value = valueAfter(text, "LC_CTYPE=")) != nullptr) {
                slot = &variables.lcCtype;
            }
        } else if ((value = valueAfter(text, "LANG=")) != nullptr) {
            slot = &variables.lang;
        } else if ((value = valueAfter(text, "LOCPATH=")) != nullptr) {
            slot = &variables.locpath;
        }
        if (slot != nullptr && *slot == nullptr) {
            *slot = value;
        }
    }
    return variables;
}

const char* ctypeLocaleName(const LocaleVariables& variables) {
    for (const char* value : {variables.lcAll, variables.lcCtype, variables.lang}) {
        if (nonEmpty(value) != nullptr) {
            return std::strchr(value, ';') == nullptr ? value : nullptr;
        }
    }
    return "C";
}

namespace {

CtypeLocale environmentCtypeLocale() {
    const LocaleVariables variables = readLocaleVariables();
    // glibc's newlocale treats an empty LOCPATH as unset; so does the key.
    return {ctypeLocaleName(variables), nonEmpty(variables.locpath)};
}

}  // namespace

EnvironmentCtypeScope::EnvironmentCtypeScope() : locale_(environmentCtypeLocale()) {
    if (locale_.get() != nullptr) {
        previous_ = uselocale(locale_.get());
    }
}

EnvironmentCtypeScope::~EnvironmentCtypeScope() {
    if (previous_ != nullptr) {
        uselocale(previous_);
    }
}

}  // namespace cvclientcfg
