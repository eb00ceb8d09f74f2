#include "CommandLine.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cvclientcfg::tool {
namespace {

ParseResult usageError(std::string message) {
    ParseResult result;
    result.error = std::move(message);
    return result;
}

ParseResult accepted(Command command, DeclarationSource source = DeclarationSource::none, std::string operand = {}) {
    ParseResult result;
    result.ok = true;
    result.invocation = Invocation{command, source, std::move(operand)};
    return result;
}

bool isHelpOption(std::string_view argument) {
    return argument == "--help" || argument == "-h";
}

// configure and check take exactly one declaration: an argument, or
// --file FILE / --file=FILE, where FILE "-" is standard input. An argument
// that starts with "-" is an option unless it follows "--", so that a typo in
// an option is not silently taken for a declaration whose separator is "-".
ParseResult parseDeclarationCommand(Command command, const std::vector<std::string_view>& arguments) {
    const std::string_view name = command == Command::configure ? "configure" : "check";
    const std::string missing = std::string(name) + ": expected one DECLARATION or --file FILE";
    bool haveDeclaration = false;
    ParseResult result = accepted(command);
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        if (isHelpOption(argument)) {
            return accepted(Command::help);
        }
        std::string_view file;
        bool isFile = false;
        bool isPlain = true;
        if (argument == "--") {
            if (index + 1 >= arguments.size()) {
                return usageError(missing);
            }
            ++index;
        } else if (argument == "--file") {
            if (index + 1 >= arguments.size()) {
                return usageError(std::string(name) + ": --file needs a FILE (\"-\" for standard input)");
            }
            file = arguments[++index];
            isFile = true;
            isPlain = false;
        } else if (argument.substr(0, 7) == "--file=") {
            file = argument.substr(7);
            isFile = true;
            isPlain = false;
        } else if (argument.size() > 1 && argument[0] == '-') {
            return usageError(std::string(name) + ": unknown option (a declaration that starts with \"-\" goes after \"--\")");
        }
        if (haveDeclaration) {
            return usageError(std::string(name) + ": more than one declaration given");
        }
        haveDeclaration = true;
        if (isFile) {
            if (file.empty()) {
                return usageError(std::string(name) + ": --file needs a FILE (\"-\" for standard input)");
            }
            result.invocation.source = file == "-" ? DeclarationSource::standardInput : DeclarationSource::file;
            result.invocation.operand = file == "-" ? std::string() : std::string(file);
        } else if (isPlain) {
            result.invocation.source = DeclarationSource::argument;
            result.invocation.operand = std::string(arguments[index]);
        }
    }
    if (!haveDeclaration) {
        return usageError(missing);
    }
    return result;
}

}  // namespace

ParseResult parseCommandLine(int argc, const char* const* argv) {
    std::vector<std::string_view> arguments;
    for (int index = 1; index < argc; ++index) {
        arguments.emplace_back(argv[index]);
    }
    if (arguments.empty()) {
        return usageError("missing command (uids, configure or check)");
    }
    const std::string_view command = arguments.front();
    const std::vector<std::string_view> rest(arguments.begin() + 1, arguments.end());
    if (isHelpOption(command)) {
        return accepted(Command::help);
    }
    if (command == "--version" || command == "-V") {
        return rest.empty() ? accepted(Command::version) : usageError("--version takes no arguments");
    }
    if (command == "uids") {
        if (rest.size() == 1 && isHelpOption(rest.front())) {
            return accepted(Command::help);
        }
        return rest.empty() ? accepted(Command::uids) : usageError("uids: takes no arguments");
    }
    if (command == "configure") {
        return parseDeclarationCommand(Command::configure, rest);
    }
    if (command == "check") {
        return parseDeclarationCommand(Command::check, rest);
    }
    // The unknown word is not repeated: a declaration given without its
    // command would otherwise be echoed, password and all.
    return usageError("unknown command (expected uids, configure or check)");
}

}  // namespace cvclientcfg::tool
