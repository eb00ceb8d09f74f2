// What the tool says about itself for people: the help (--help), made from
// the option table and the input maxima so that it cannot drift from them,
// the hint that follows a usage error, and the version line (--version).
#ifndef CVCLIENTCFG_TOOL_HELPTEXT_H
#define CVCLIENTCFG_TOOL_HELPTEXT_H

#include <string>

namespace cvclientcfg::tool {

// The full help, for --help; its options from the option table (Options.h).
std::string helpText();

// One line that points from a usage error to --help.
const char* usageHint();

// "cvclientcfg <project version>".
const char* versionText();

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_HELPTEXT_H
