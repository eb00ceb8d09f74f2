// Why a text could not be converted, said in terms of the environment: which
// variable names which locale, and, as the library tells it, whether it
// converted in that locale or in the tool's own, and in which encoding.
#ifndef CVCLIENTCFG_TOOL_LOCALEDIAGNOSIS_H
#define CVCLIENTCFG_TOOL_LOCALEDIAGNOSIS_H

#include <string>

namespace cvclientcfg::tool {

// What the environment says for character types, read as the library reads
// it: LC_ALL, else LC_CTYPE, else LANG; an empty value counts as unset.
struct LocaleSetting {
    std::string variable;  // empty when none is set
    std::string name;
};
LocaleSetting environmentLocale();

// The locale a conversion of the library uses, as the library tells it
// (getConversionCodeset): the tool does not work it out again from the
// variables, where a second reading of the rule could differ from the
// library's.
struct ConversionLocale {
    std::string codeset;  // empty when the library could not tell
    bool fromEnvironment = false;
};
ConversionLocale libraryConversionLocale();

// One clause, e.g. "LANG names the locale 'de_DE.UTF-8', which is not
// installed or is no locale name the library takes, so it converts in the
// locale the tool runs in, encoding ANSI_X3.4-1968, which takes ASCII only".
std::string explainEncodingFailure(const LocaleSetting& setting);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_LOCALEDIAGNOSIS_H
