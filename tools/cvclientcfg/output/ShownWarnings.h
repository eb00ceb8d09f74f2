// How many warnings a person is shown: the tool's text output, and the
// engines, which read the figure from the JSON object
// ("shown_warnings_limit"), show this many as lines, then one line that
// counts the rest. --json lists every warning.
#ifndef CVCLIENTCFG_TOOL_SHOWNWARNINGS_H
#define CVCLIENTCFG_TOOL_SHOWNWARNINGS_H

#include <cstddef>
#include <string>

namespace cvclientcfg::tool {

constexpr std::size_t shownWarningsLimit = 20;

// The line after the shown warnings, without its line end:
// "cvclientcfg: warning: ... and 3 more warnings (--json lists them all)".
std::string moreWarningsLine(std::size_t more);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_SHOWNWARNINGS_H
