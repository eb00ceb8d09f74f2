// The reference for which locale an environment names: what the C library
// itself makes of it. A process of its own sets each environment and calls
// setlocale(LC_CTYPE, ""), the LC_CTYPE part of setlocale(LC_ALL, ""), then
// converts every sample in the process locale that this gave. An
// environment that setlocale refuses names no usable locale: the calling
// thread's current locale converts then, as the library must do too.
#ifndef CVCLIENTCFG_TESTS_LOCALE_SETLOCALEREFERENCE_H
#define CVCLIENTCFG_TESTS_LOCALE_SETLOCALEREFERENCE_H

#include <optional>
#include <vector>

#include "LocaleFixtures.h"
#include "Outcomes.h"

namespace cvclientcfg::test {

// For each environment, in a child process: the outcomes in the locale that
// setlocale(LC_CTYPE, "") took, or nullopt where it refused the
// environment. The calling process is left as it was.
std::vector<std::optional<Outcomes>> setlocaleInAChildProcess(const std::vector<LocaleEnvironment>& environments);

// What a conversion must give in the calling thread for an environment
// whose outcome setlocale gave: its outcomes, or those of the thread's
// current locale where it refused.
inline Outcomes referenceFor(const std::optional<Outcomes>& setlocaleGave) {
    return setlocaleGave ? *setlocaleGave : convertedInTheCurrentLocale();
}

}  // namespace cvclientcfg::test

#endif  // CVCLIENTCFG_TESTS_LOCALE_SETLOCALEREFERENCE_H
