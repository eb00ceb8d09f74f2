// The one JSON object that --json prints (schema: result.schema.json beside this file,
// documented in the man page). UTF-8 whatever the locale.
#ifndef CVCLIENTCFG_TOOL_JSONREPORT_H
#define CVCLIENTCFG_TOOL_JSONREPORT_H

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/DeclarationCheck.h"
#include "check/Warnings.h"
#include "input/CommandLine.h"

namespace cvclientcfg::tool {

struct Report {
    std::optional<Command> command;
    // The codeset the library converts text with; absent when it cannot
    // tell.
    std::optional<std::string> encoding;
    // Absent when the library did not run.
    std::optional<unsigned long> status;
    // The library's text in the locale's encoding: message text or UID list.
    std::string libraryText;
    // The warnings about how the input was given: listed with the record
    // warnings, before them.
    std::vector<Warning> inputWarnings;
    // Its warnings and its explanation; absent when no declaration was
    // checked.
    std::optional<DeclarationReport> declaration;
    // Why the run failed: the tool's own line, or the line that explains a
    // nonzero library status.
    std::optional<std::string> error;
};

// The object's members in the order they are written: one list for the
// report and for its form when memory ran out, so the two cannot drift.
enum class ReportMember {
    command,
    encoding,
    status,
    statusName,
    messages,
    uids,
    warnings,
    shownWarningsLimit,
    explanation,
    error
};
constexpr ReportMember reportMembers[] = {
    ReportMember::command,     ReportMember::encoding, ReportMember::status,   ReportMember::statusName,
    ReportMember::messages,    ReportMember::uids,     ReportMember::warnings, ReportMember::shownWarningsLimit,
    ReportMember::explanation, ReportMember::error,
};
const char* memberName(ReportMember member);

// Writes the object to `stream` as it is made, a warning or an entry at a
// time: a long declaration's report is many times its size, and is never
// held whole. Stops early when the stream fails, which the stream's error
// flag then tells.
void writeJson(std::FILE* stream, const Report& report);

// The object when memory ran out, written to `stream` without allocating:
// what the report knows without building anything (the command, the
// encoding, the library's status), every list empty, no explanation, and
// the error "out of memory".
void writeOutOfMemoryJson(std::FILE* stream, const Report& report) noexcept;

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_JSONREPORT_H
