// The tool's commands. Each prints what the library hands back and returns
// the library's status; main turns that into the exit status.
#ifndef CVCLIENTCFG_TOOL_COMMANDS_H
#define CVCLIENTCFG_TOOL_COMMANDS_H

#include <string>

namespace cvclientcfg::tool {

// getDiscoveredUIDs: one UID a line on stdout.
unsigned long runUids();

// configureClient: the message text on stdout exactly as the library
// returned it, with nothing added.
unsigned long runConfigure(const std::string& declaration);

// The dry run: declare and pre-check on a configuration object, nothing
// configured; the warning lines on stdout exactly as they were written.
unsigned long runCheck(const std::string& declaration);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_COMMANDS_H
