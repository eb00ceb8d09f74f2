// Converting in the environment's locale without touching the host's.
//
// setlocale(LC_ALL, "") would replace the process locale behind the host's
// back and race with every other thread. Instead a conversion switches only
// the calling thread, and only for its own duration, to the LC_CTYPE locale
// that the environment names.
#ifndef CVCLIENTCFG_ENVIRONMENTLOCALE_H
#define CVCLIENTCFG_ENVIRONMENTLOCALE_H

#include <locale.h>

#include "CtypeLocaleTable.h"

namespace cvclientcfg {

// The values of the variables that decide the LC_CTYPE locale, as getenv
// would give them now; null for a variable that is not set.
struct LocaleVariables {
    const char* lcAll = nullptr;
    const char* lcCtype = nullptr;
    const char* lang = nullptr;
    const char* locpath = nullptr;
};

// Reads all four in one pass over the environment, taking for each the first
// entry of that name, as getenv does.
LocaleVariables readLocaleVariables();

// The LC_CTYPE locale name that setlocale(LC_ALL, "") would take: the first
// non-empty of LC_ALL, LC_CTYPE and LANG, else "C".
const char* ctypeLocaleName(const LocaleVariables& variables);

// Room for a locale name that newlocale is to take in place of another: the C
// library refuses names longer than 255 bytes, and a rewritten one is at most
// a few bytes longer than the name it stands for.
struct LocaleNameRoom {
    char text[264];
};

// The name to give newlocale for a name that setlocale takes as one name;
// null where setlocale refuses it. newlocale reads a name holding ';' as a
// composite of categories ("LC_CTYPE=...;LC_NUMERIC=C", the form
// setlocale(LC_ALL, NULL) reports for a mixed locale), setlocale as a plain
// name, which it looks up by its parts (see the definition). Any other name
// is given as it is.
const char* asNewlocaleName(const char* name, LocaleNameRoom& room);

// While alive, the calling thread converts in the environment's LC_CTYPE
// locale; the thread's previous locale is restored on destruction. When the
// environment names no usable locale, the thread's current locale stays.
class EnvironmentCtypeScope {
public:
    EnvironmentCtypeScope();
    ~EnvironmentCtypeScope();
    EnvironmentCtypeScope(const EnvironmentCtypeScope&) = delete;
    EnvironmentCtypeScope& operator=(const EnvironmentCtypeScope&) = delete;
    EnvironmentCtypeScope(EnvironmentCtypeScope&&) = delete;
    EnvironmentCtypeScope& operator=(EnvironmentCtypeScope&&) = delete;

    // Whether the locale in effect is known to convert each ASCII character
    // to itself, both ways (see CtypeLocale::asciiIsItself).
    bool asciiIsItself() const { return locale_.asciiIsItself(); }

private:
    CtypeLocale locale_;
    locale_t previous_ = nullptr;
};

}  // namespace cvclientcfg

#endif  // CVCLIENTCFG_ENVIRONMENTLOCALE_H
