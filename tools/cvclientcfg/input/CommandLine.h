// What the command line asks for, taken apart before anything runs, so that
// wrong usage is reported before any configuration happens.
#ifndef CVCLIENTCFG_TOOL_COMMANDLINE_H
#define CVCLIENTCFG_TOOL_COMMANDLINE_H

#include <optional>
#include <string>

#include "input/Result.h"

namespace cvclientcfg::tool {

enum class Command { help, version, uids, configure, check };

// Where the declaration of configure and check comes from.
enum class DeclarationSource { none, argument, file, standardInput, recordsFile, recordsStandardInput };

// Where a password given apart from the declaration comes from.
enum class PasswordSource { none, file, standardInput };

struct Invocation {
    Command command = Command::help;
    DeclarationSource source = DeclarationSource::none;
    // The declaration itself (source argument) or the file's path.
    std::string operand;
    PasswordSource passwordSource = PasswordSource::none;
    std::string passwordPath;
    // Also set when the line is wrong otherwise: the usage error is then
    // reported as JSON too.
    bool json = false;
    bool strict = false;
    bool explain = false;
    // FORCE_CONFIGURE=YES after the declaration's records.
    bool force = false;
    // Every input is UTF-8, whatever the locale (Utf8Input.h).
    bool utf8 = false;
    // The command named on the line, also when the line is wrong otherwise
    // (for the report of a usage error).
    std::optional<Command> namedCommand;
};

// For wrong usage the error repeats no argument of the caller's, since an
// argument may hold a password; the invocation then holds what was learnt
// (namedCommand, json).
using ParseResult = Result<Invocation>;

ParseResult parseCommandLine(int argc, const char* const* argv);

// "uids", "configure", "check"; "cvclientcfg" for help and version.
const char* commandName(Command command);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_COMMANDLINE_H
