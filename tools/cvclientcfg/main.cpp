// cvclientcfg: the library's functions at the shell, for operators and
// installer scripts.
#include <cstdio>
#include <string>

#include "CommandLine.h"
#include "Commands.h"
#include "DeclarationInput.h"
#include "ExitStatus.h"
#include "HelpText.h"
#include "PasswordRecord.h"

namespace {

using namespace cvclientcfg::tool;

const char* commandName(Command command) {
    switch (command) {
    case Command::uids:
        return "uids";
    case Command::configure:
        return "configure";
    case Command::check:
        return "check";
    default:
        return "cvclientcfg";
    }
}

// A failed read comes back with ok false and its reason in error; run() prints that, so nothing is
// reported twice.
DeclarationText declarationOf(const Invocation& invocation) {
    switch (invocation.source) {
    case DeclarationSource::file:
        return readDeclarationFile(invocation.operand);
    case DeclarationSource::standardInput:
        return readDeclarationFromStandardInput();
    default: {
        DeclarationText given;
        given.ok = true;
        given.text = invocation.operand;
        // Only warns: the declaration is still used as given, and the exit status does not change.
        // Writing to standard error keeps the command's own output apart.
        if (holdsPasswordRecord(given.text)) {
            std::fputs("cvclientcfg: warning: the declaration holds a password (CVUSER_PWD) and is visible "
                       "to every user in the process list; give it on standard input with '--file -'\n",
                       stderr);
        }
        return given;
    }
    }
}

int run(const Invocation& invocation) {
    // Help and version return here, before any declaration is read or the library is called.
    switch (invocation.command) {
    case Command::help:
        std::fputs(helpText(), stdout);
        return exitSuccess;
    case Command::version:
        std::fputs(versionText(), stdout);
        return exitSuccess;
    default:
        break;
    }
    unsigned long status = 0;
    if (invocation.command == Command::uids) {
        status = runUids();
    } else {
        const DeclarationText declaration = declarationOf(invocation);
        // Ends the run before configure or check starts, with an exit status of its own, so that a
        // script can tell unreadable input from a failure of the library.
        if (!declaration.ok) {
            std::fprintf(stderr, "cvclientcfg: %s\n", declaration.error.c_str());
            return exitUnreadableInput;
        }
        // Every command that is not configure goes to runCheck here, so a command added later
        // needs its own branch before this point.
        status = invocation.command == Command::configure ? runConfigure(declaration.text)
                                                          : runCheck(declaration.text);
    }
    // Standard output may be buffered while standard error is not; flushing first puts the
    // command's output ahead of the failure line when both go to one place.
    std::fflush(stdout);
    if (status != 0) {
        std::fprintf(stderr, "%s\n", describeFailure(commandName(invocation.command), status).c_str());
    }
    return exitStatusFor(status);
}

}  // namespace

int main(int argc, char** argv) {
    const ParseResult parsed = parseCommandLine(argc, argv);
    if (!parsed.ok) {
        std::fprintf(stderr, "cvclientcfg: %s. %s\n", parsed.error.c_str(), usageHint());
        return exitUsage;
    }
    return run(parsed.invocation);
}
