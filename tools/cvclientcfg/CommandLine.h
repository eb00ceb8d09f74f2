// What the command line asks for, taken apart before anything runs, so that
// wrong usage is reported before any configuration happens.
#ifndef CVCLIENTCFG_TOOL_COMMANDLINE_H
#define CVCLIENTCFG_TOOL_COMMANDLINE_H

#include <string>

namespace cvclientcfg::tool {

enum class Command { help, version, uids, configure, check };

// Where the declaration of configure and check comes from.
enum class DeclarationSource { none, argument, file, standardInput };

struct Invocation {
    Command command = Command::help;
    DeclarationSource source = DeclarationSource::none;
    // The declaration itself (source argument) or the file's path (source file).
    std::string operand;
};

struct ParseResult {
    bool ok = false;
    Invocation invocation;
    // For wrong usage: one line, without the program name and without any
    // argument of the caller's, since an argument may hold a password.
    std::string error;
};

ParseResult parseCommandLine(int argc, const char* const* argv);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_COMMANDLINE_H
