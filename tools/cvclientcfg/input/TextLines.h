// Splitting a text into lines, as the tool reads record files and reports
// message texts.
#ifndef CVCLIENTCFG_TOOL_TEXTLINES_H
#define CVCLIENTCFG_TOOL_TEXTLINES_H

#include <string>
#include <vector>

namespace cvclientcfg::tool {

// The lines of a text, without their line ends ("\n" or "\r\n"); a final
// line end ends the last line and begins none.
std::vector<std::string> linesOf(const std::string& text);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_TEXTLINES_H
