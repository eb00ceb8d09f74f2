#include "EnvironmentLocale.h"

#include <unistd.h>

#include <algorithm>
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
            return value;
        }
    }
    return "C";
}

namespace {

bool isAlphanumeric(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The C library's normalized form of a codeset: its letters and digits
// alone, letters in lower case, and "iso" in front when only digits are left.
std::size_t appendNormalizedCodeset(const char* codeset, std::size_t length, char* out) {
    bool digitsOnly = true;
    std::size_t written = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (isAlphanumeric(codeset[i]) && codeset[i] > '9') {
            digitsOnly = false;
        }
    }
    if (digitsOnly) {
        for (const char c : {'i', 's', 'o'}) {
            out[written++] = c;
        }
    }
    for (std::size_t i = 0; i < length; ++i) {
        const char c = codeset[i];
        if (isAlphanumeric(c)) {
            out[written++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return written;
}

}  // namespace

// The C library looks a name up by its parts, language[_territory][.codeset]
// [@modifier]: as given, with the codeset normalized, then in less specific
// forms without the modifier, the codeset or the territory. A part holding
// ';' matches nothing as given, so only those other forms can find it: a
// codeset by its normalized form, which has no ';', a territory or modifier
// by its absence; a language never. The same name without those parts
// finds the same locale through newlocale's own search. Names that the C
// library refuses before any search (longer than 255 bytes, holding '/' in
// a way it refuses) and names that would turn into the C locale's own are
// refused here too.
const char* asNewlocaleName(const char* name, LocaleNameRoom& room) {
    if (std::strchr(name, ';') == nullptr) {
        return name;
    }
    const std::size_t length = std::strlen(name);
    if (length > 255 || std::strchr(name, '/') != nullptr) {
        return nullptr;
    }
    const char* const end = name + length;
    const char* const modifier = std::find(name, end, '@');
    const char* const codeset = std::find(name, modifier, '.');
    const char* const territory = std::find(name, codeset, '_');
    const auto holdsSemicolon = [](const char* first, const char* last) { return std::find(first, last, ';') != last; };
    if (territory == name || holdsSemicolon(name, territory)) {
        return nullptr;
    }
    std::size_t written = 0;
    const auto append = [&room, &written](const char* first, const char* last) {
        std::memcpy(room.text + written, first, static_cast<std::size_t>(last - first));
        written += static_cast<std::size_t>(last - first);
    };
    append(name, territory);
    if (!holdsSemicolon(territory, codeset)) {
        append(territory, codeset);
    }
    if (holdsSemicolon(codeset, modifier)) {
        room.text[written++] = '.';
        written +=
            appendNormalizedCodeset(codeset + 1, static_cast<std::size_t>(modifier - codeset - 1), room.text + written);
    } else {
        append(codeset, modifier);
    }
    if (!holdsSemicolon(modifier, end)) {
        append(modifier, end);
    }
    room.text[written] = '\0';
    if (std::strcmp(room.text, "C") == 0 || std::strcmp(room.text, "POSIX") == 0) {
        return nullptr;  // the C locale answers to these names only as given
    }
    return room.text;
}

namespace {

CtypeLocale environmentCtypeLocale() {
    const LocaleVariables variables = readLocaleVariables();
    LocaleNameRoom room;  // NOLINT(cppcoreguidelines-pro-type-member-init): written before it is read, and rarely
    // glibc's newlocale treats an empty LOCPATH as unset; so does the key.
    return {asNewlocaleName(ctypeLocaleName(variables), room), nonEmpty(variables.locpath)};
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
