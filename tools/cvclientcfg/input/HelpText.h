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
