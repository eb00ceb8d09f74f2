/*
 * Carries one command line from parsing to an exit status. runApplication sets the character
 * locale and hands over to Run, whose execute prints help or version text, asks the library for
 * the UIDs, or gathers a declaration and configures or checks with it. Results collect in one
 * Report, which is written as JSON at the end when --json was given; otherwise the library's text
 * goes straight to standard output and errors go to standard error. Each route ends by closing
 * standard output, so a Run can execute only once.
 */
#include "Application.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "DeclarationAssembly.h"
#include "DeclarationCheck.h"
#include "DeclarationInput.h"
#include "ExitStatus.h"
#include "HelpText.h"
#include "JsonReport.h"
#include "LocaleDiagnosis.h"
#include "LocaleText.h"
#include "PasswordRecord.h"
#include "StandardOutput.h"
#include "cvclientcfg.h"

namespace cvclientcfg::tool {
namespace {

void printLine(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// --json is honoured even on a command line that is wrong otherwise.
bool asksForJson(int argc, const char* const* argv) {
    // The scan starts at 1 to pass over the program name and matches whole arguments. For example,
    // "check --json -- x" gives true, but "check -- --json" gives false, because what follows "--"
    // is an operand.
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "--") {
            return false;
        }
        if (argument == "--json") {
            return true;
        }
    }
    return false;
}

// Holds either a text with ok set, or an error with ok unset. A default-constructed value counts
// as failed, so a success has to set ok explicitly.
struct Declaration {
    bool ok = false;
    std::string text;
    std::string error;
    bool wrongUsage = false;  // when not ok: the inputs given cannot work together
};

Declaration failedDeclaration(std::string error) {
    Declaration declaration;
    declaration.error = std::move(error);
    return declaration;
}

// Turns the outcome of joining or appending records into a Declaration. A failed assembly is never
// a usage error here, so it ends with the unreadable-input exit status.
Declaration assembled(const AssembledDeclaration& assembly) {
    if (!assembly.ok) {
        return failedDeclaration(assembly.error);
    }
    Declaration declaration;
    declaration.ok = true;
    declaration.text = assembly.text;
    return declaration;
}

// The declaration as it goes to the library: given whole, or joined from
// records, with the password given apart appended last.
Declaration declarationOf(const Invocation& invocation) {
    // Stays unset when no password source was named, which keeps "no password given" distinct from
    // an empty password that was read: the latter still appends a record.
    std::optional<std::string> password;
    if (invocation.passwordSource != PasswordSource::none) {
        // Standard input can be read for only one purpose, so the password reader is told when the
        // declaration or its records already claim it.
        const bool standardInputTaken = invocation.source == DeclarationSource::standardInput ||
                                        invocation.source == DeclarationSource::recordsStandardInput;
        const DeclarationText read = invocation.passwordSource == PasswordSource::file
                                         ? readPasswordFile(invocation.passwordPath, standardInputTaken)
                                         : readPasswordFromStandardInput();
        if (!read.ok) {
            Declaration failed = failedDeclaration(read.error);
            // This flag decides between the two failure exits in runDeclarationCommand: set, the
            // run ends as wrong usage with a hint; unset, as unreadable input.
            failed.wrongUsage = read.isStandardInput;
            return failed;
        }
        password = read.text;
    }
    if (invocation.source == DeclarationSource::recordsFile ||
        invocation.source == DeclarationSource::recordsStandardInput) {
        RecordList records = invocation.source == DeclarationSource::recordsFile
                                 ? readRecordsFile(invocation.operand)
                                 : readRecordsFromStandardInput();
        if (!records.ok) {
            return failedDeclaration(records.error);
        }
        // The password joins the list before the records are joined, so it goes through the same
        // assembly as the others and comes last.
        if (password) {
            records.records.push_back(passwordRecord(*password));
        }
        return assembled(joinRecords(records.records));
    }
    DeclarationText given;
    if (invocation.source == DeclarationSource::file) {
        given = readDeclarationFile(invocation.operand);
    } else if (invocation.source == DeclarationSource::standardInput) {
        given = readDeclarationFromStandardInput();
    } else {
        given.ok = true;
        given.text = invocation.operand;
        // This warning goes to standard error only. It is not added to the report's warnings, so
        // by itself it neither appears in the JSON nor makes --strict fail.
        if (holdsPasswordRecord(given.text)) {
            printLine("cvclientcfg: warning: the declaration holds a password (CVUSER_PWD) and is visible to every "
                      "user in the process list; give the password with --password-stdin or --password-file");
        }
    }
    if (!given.ok) {
        return failedDeclaration(given.error);
    }
    if (password) {
        return assembled(appendRecord(given.text, passwordRecord(*password)));
    }
    Declaration declaration;
    declaration.ok = true;
    declaration.text = given.text;
    return declaration;
}

// Adds a cause to the general description only for EILSEQ, where the locale matters: for uids the
// text going out could not be encoded, for the other commands the text coming in could not be
// decoded.
std::string failureLine(Command command, unsigned long status) {
    std::string line = describeFailure(command, status);
    if (status == EILSEQ) {
        line += ": " + std::string(command == Command::uids ? "the UIDs cannot be written in the locale's encoding"
                                                            : "the declaration is not valid text in the locale") +
                "; " + explainEncodingFailure(environmentLocale());
    }
    return line;
}

class Run {
public:
    // The JSON choice is made from the raw arguments, before parsing, so that a parse failure can
    // still be reported as JSON.
    Run(int argc, const char* const* argv) : argc_(argc), argv_(argv), json_(asksForJson(argc, argv)) {}

    int execute() {
        const ParseResult parsed = parseCommandLine(argc_, argv_);
        // Copied before the parse result is tested, so the report of a failed parse also carries
        // the command as far as it was recognised.
        report_.command = parsed.namedCommand;
        if (!parsed.ok) {
            printLine("cvclientcfg: " + parsed.error + ". " + usageHint());
            return finish(exitUsage, parsed.error);
        }
        const Invocation& invocation = parsed.invocation;
        switch (invocation.command) {
        case Command::help:
            std::fputs(helpText(), stdout);
            return finishPlain(exitSuccess);
        case Command::version:
            std::fputs(versionText(), stdout);
            return finishPlain(exitSuccess);
        case Command::uids:
            return finishLibrary(Command::uids, runUids());
        default:
            return runDeclarationCommand(invocation);
        }
    }

private:
    int runDeclarationCommand(const Invocation& invocation) {
        const Declaration declaration = declarationOf(invocation);
        // Must come before the test of ok: a wrong-usage declaration is not ok either, and would
        // otherwise leave with exitUnreadableInput and no usage hint.
        if (declaration.wrongUsage) {
            const std::string error = std::string(commandName(invocation.command)) + ": " + declaration.error;
            printLine("cvclientcfg: " + error + ". " + usageHint());
            return finish(exitUsage, error);
        }
        if (!declaration.ok) {
            printLine("cvclientcfg: " + declaration.error);
            return finish(exitUnreadableInput, declaration.error);
        }
        std::vector<std::string> explanation;
        // The wide copy is released before the library makes its own.
        if (std::wstring wide; toWide(declaration.text, wide) == 0) {
            // Reached only when the text converts to wide characters. If it does not, there are no
            // warnings or explanation, and the library is still called and gives its own status.
            DeclarationReport checked = checkDeclaration(wide, invocation.explain);
            report_.warnings = std::move(checked.warnings);
            // A person reads a few lines; --json lists every warning.
            constexpr std::size_t shownWarnings = 20;
            // With 23 warnings, 20 are printed here and the line below mentions 3 more; the report
            // keeps all 23.
            for (std::size_t index = 0; index < report_.warnings.size() && index < shownWarnings; ++index) {
                printLine(warningLine(report_.warnings[index]));
            }
            if (report_.warnings.size() > shownWarnings) {
                printLine("cvclientcfg: warning: " + std::to_string(report_.warnings.size() - shownWarnings) +
                          " more records do nothing or are overridden (--json lists them all)");
            }
            explanation = std::move(checked.explanation);
        }
        const bool strictFailure = invocation.strict && !report_.warnings.empty();
        const std::string strictError = "--strict: the declaration has " + std::to_string(report_.warnings.size()) +
                                        " warning(s)" +
                                        (invocation.command == Command::configure ? "; nothing was configured" : "");
        // Under --strict, warnings stop configure before the library is called. A check changes
        // course only after its dry run, further down.
        if (strictFailure && invocation.command == Command::configure) {
            printLine("cvclientcfg: " + strictError);
            return finish(exitStrictWarnings, strictError);
        }
        const CommandResult result = invocation.command == Command::configure ? runConfigure(declaration.text)
                                                                               : runCheck(declaration.text);
        takeResult(invocation.command, result);
        // After the message text, which stays as the library wrote it.
        if (invocation.explain) {
            for (const std::string& line : explanation) {
                // With --json the explanation moves to standard error, so that standard output
                // holds nothing but the JSON report.
                std::fprintf(json_ ? stderr : stdout, "%s\n", line.c_str());
            }
        }
        if (strictFailure) {
            // The dry run's own result is reported; the warnings decide.
            printLine("cvclientcfg: " + strictError);
            // Takes precedence over the library's status: a dry run that failed and also had
            // warnings exits with exitStrictWarnings, while the report keeps the status.
            return finish(exitStrictWarnings, strictError);
        }
        return finish(exitStatusFor(result.status), std::nullopt);
    }

    int finishLibrary(Command command, const CommandResult& result) {
        takeResult(command, result);
        return finish(exitStatusFor(result.status), std::nullopt);
    }

    void takeResult(Command command, const CommandResult& result) {
        report_.status = result.status;
        report_.libraryText = result.text;
        if (!json_) {
            std::fputs(result.text.c_str(), stdout);
        }
        // Printed in both modes, since standard error is separate from the report.
        if (result.status != CVCLIENTCFG_STATUS_OK) {
            printLine(failureLine(command, result.status));
        }
    }

    int finish(int exitStatus, std::optional<std::string> error) {
        if (json_) {
            // Without --json the error is dropped here, because callers that pass one have already
            // printed it.
            report_.error = std::move(error);
            std::fputs(jsonOf(report_).c_str(), stdout);
        }
        return finishPlain(exitStatus);
    }

    // Every way out passes here: output that did not arrive fails the run.
    static int finishPlain(int exitStatus) {
        std::string reason;
        // Closing comes after the last write, as buffered output may fail only then. A failure
        // replaces whatever exit status was due, even success.
        if (!closeOutput(stdout, &reason)) {
            printLine("cvclientcfg: cannot write standard output: " + reason);
            return exitOutputLost;
        }
        return exitStatus;
    }

    int argc_;
    const char* const* argv_;
    bool json_;
    Report report_;
};

}  // namespace

int runApplication(int argc, const char* const* argv) {
    // The tool's own texts (keys in warnings, the check's message text) are
    // written in the encoding the environment names, as the library's are.
    std::setlocale(LC_CTYPE, "");
    return Run(argc, argv).execute();
}

}  // namespace cvclientcfg::tool
