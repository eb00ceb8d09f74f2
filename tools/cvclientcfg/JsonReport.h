// The one JSON object that --json prints (schema: result.schema.json beside this file,
// documented in the man page). UTF-8 whatever the locale.
#ifndef CVCLIENTCFG_TOOL_JSONREPORT_H
#define CVCLIENTCFG_TOOL_JSONREPORT_H

#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "DeclarationCheck.h"

namespace cvclientcfg::tool {

struct Report {
    std::optional<Command> command;
    // Absent when the library did not run.
    std::optional<unsigned long> status;
    // The library's text in the locale's encoding: message text or UID list.
    std::string libraryText;
    std::vector<Warning> warnings;
    // Set when the tool itself failed.
    std::optional<std::string> error;
};

std::string jsonOf(const Report& report);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_JSONREPORT_H
