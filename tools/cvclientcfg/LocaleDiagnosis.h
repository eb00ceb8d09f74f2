// Why a text could not be converted, said in terms of the environment: which
// variable names which locale, whether that locale is installed, and what the
// C locale (used when none is usable) takes.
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

// One clause, e.g. "LANG names the locale 'de_DE.UTF-8', which is not
// installed, so the C locale is used, and it takes ASCII only".
std::string explainEncodingFailure(const LocaleSetting& setting);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_LOCALEDIAGNOSIS_H
