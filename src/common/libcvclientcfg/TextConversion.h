// Conversion between the caller's multibyte text and the library's wide text,
// in the environment's locale (see EnvironmentLocale.h).
#ifndef CVCLIENTCFG_TEXTCONVERSION_H
#define CVCLIENTCFG_TEXTCONVERSION_H

#include <string>

#include "EnvironmentLocale.h"

namespace cvclientcfg {

// Converts source into target. Returns 0, or the errno value of the failed
// conversion, in which case target is unchanged.
int toWide(const char* source, std::wstring& target);

// Converts text (up to its first NUL) into a new caller buffer stored in
// *target. Returns 0, or the errno value of a failed conversion, in which case
// *target becomes null. *target is written only once the outcome is known, so
// an exception leaves it as it was.
int toCallerBuffer(const std::wstring& text, char** target);

// The same, in the locale of a scope that the caller holds: a call that
// converts twice reads the environment once.
int toWide(const EnvironmentCtypeScope& locale, const char* source, std::wstring& target);
int toCallerBuffer(const EnvironmentCtypeScope& locale, const std::wstring& text, char** target);

}  // namespace cvclientcfg

#endif  // CVCLIENTCFG_TEXTCONVERSION_H
