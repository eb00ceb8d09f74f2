#include "driver/Application.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/DeclarationCheck.h"
#include "cvclientcfg.h"
#include "driver/LibraryCalls.h"
#include "input/CommandLine.h"
#include "input/CoreDumps.h"
#include "input/HelpText.h"
#include "input/PreparedDeclaration.h"
#include "input/StandardDescriptors.h"
#include "output/ExitStatus.h"
#include "output/JsonReport.h"
#include "output/LocaleDiagnosis.h"
#include "output/ShownWarnings.h"
#include "output/StandardOutput.h"
#include "text/LocaleText.h"

namespace cvclientcfg::tool {
namespace {

void printLine(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

std::string failureLine(Command command, unsigned long status) {
    std::string line = describeFailure(command, status);
    if (status == EILSEQ) {
        line += ": " +
                std::string(command == Command::uids ? "the UIDs cannot be written in the locale's encoding"
                                                     : "the declaration is not valid text in the locale") +
                "; " + explainEncodingFailure(environmentLocale());
    }
    return line;
}

class Run {
public:
    Run(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

    int execute() {
        const ParseResult parsed = parseCommandLine(argc_, argv_);
        // --json is honoured even on a command line that is wrong otherwise.
        json_ = parsed.value.json;
        report_.command = parsed.value.namedCommand;
        if (json_) {
            // Asked first, so that the object written when memory runs out
            // later names it too.
            std::string codeset = libraryConversionLocale().codeset;
            if (!codeset.empty()) {
                report_.encoding = std::move(codeset);
            }
        }
        if (!parsed.ok) {
            printLine("cvclientcfg: " + parsed.error + ". " + usageHint());
            return finish(exitUsage, parsed.error);
        }
        const Invocation& invocation = parsed.value;
        switch (invocation.command) {
        case Command::help:
            std::fputs(helpText().c_str(), stdout);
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

    // Written without taking memory: there is none to take. With --json the
    // object carries what is known without building anything.
    int outOfMemory() noexcept {
        std::fputs("cvclientcfg: out of memory\n", stderr);
        // Standard output may be closed already: its failure line ran out.
        if (outputClosed_) {
            return exitOutOfMemory;
        }
        // A report begun cannot be taken back: the stream ends where it
        // stopped, and the exit status says why.
        if (json_ && !reportBegun_) {
            writeOutOfMemoryJson(stdout, report_);
        }
        std::fflush(stdout);
        return exitOutOfMemory;
    }

private:
    int runDeclarationCommand(const Invocation& invocation) {
        // Read, converted and split once (input), checked (check), reported
        // (output); the library gets its bytes.
        Declaration declaration = prepareDeclaration(invocation, printLine);
        report_.inputWarnings = std::move(declaration.value.warnings);
        if (!declaration.ok) {
            printLine("cvclientcfg: " + declaration.error);
            return finish(exitUnreadableInput, declaration.error);
        }
        PreparedDeclaration& prepared = declaration.value;
        std::size_t checkedWarnings = 0;
        // The wide text, for the dry run, when the report does not keep it.
        std::wstring released;
        if (prepared.isText) {
            std::optional<DeclarationReport>& checked = report_.declaration;
            checked.emplace(checkDeclaration(std::move(prepared.wide), std::move(prepared.records)));
            // A person reads a few lines, the warnings about the input
            // (printed as it was read) among them; --json lists every one.
            std::size_t printed = report_.inputWarnings.size();
            checked->forEachWarning([&printed](const Warning& warning) {
                if (printed >= shownWarningsLimit) {
                    return false;
                }
                printLine(warningLine(warning));
                ++printed;
                return true;
            });
            const std::size_t all = report_.inputWarnings.size() + checked->warningCount();
            if (all > printed) {
                printLine(moreWarningsLine(all - printed));
            }
            checkedWarnings = checked->warningCount();
            // Released before the library runs, unless the JSON or the
            // explanation is still to be written.
            if (!invocation.explain && !json_) {
                if (invocation.command == Command::check) {
                    released = checked->releaseText();
                }
                checked.reset();
            }
        }
        const std::size_t warnings = report_.inputWarnings.size() + checkedWarnings;
        const bool strictFailure = invocation.strict && warnings != 0;
        const std::string strictError = "--strict: the declaration has " + std::to_string(warnings) + " warning(s)" +
                                        (invocation.command == Command::configure ? "; nothing was configured" : "");
        if (strictFailure && invocation.command == Command::configure) {
            printLine("cvclientcfg: " + strictError);
            return finish(exitStrictWarnings, strictError);
        }
        const LibraryAnswer result =
            invocation.command == Command::configure
                ? runConfigure(prepared.text)
                : runCheck(prepared.conversionStatus, report_.declaration
                                                          ? std::wstring(report_.declaration->declaration())
                                                          : std::move(released));
        takeResult(invocation.command, result);
        // After the message text, which stays as the library wrote it.
        if (invocation.explain && report_.declaration) {
            for (DeclarationReport::Walk walk(*report_.declaration); walk.next();) {
                std::fprintf(json_ ? stderr : stdout, "%s\n", report_.declaration->lineOf(walk.record()).c_str());
            }
        }
        if (strictFailure) {
            // The dry run's own result is reported; the warnings decide.
            printLine("cvclientcfg: " + strictError);
            return finish(exitStrictWarnings, strictError);
        }
        return finish(exitStatusFor(result.status), std::nullopt);
    }

    int finishLibrary(Command command, const LibraryAnswer& result) {
        takeResult(command, result);
        return finish(exitStatusFor(result.status), std::nullopt);
    }

    void takeResult(Command command, const LibraryAnswer& result) {
        report_.status = result.status;
        report_.libraryText = result.text;
        if (!json_) {
            std::fputs(result.text.c_str(), stdout);
        }
        if (result.status != CVCLIENTCFG_STATUS_OK) {
            const std::string line = failureLine(command, result.status);
            printLine(line);
            report_.error = line.substr(std::string_view("cvclientcfg: ").size());
        }
    }

    int finish(int exitStatus, std::optional<std::string> error) {
        if (json_) {
            if (error) {
                report_.error = std::move(error);
            }
            reportBegun_ = true;
            writeJson(stdout, report_);
        }
        return finishPlain(exitStatus);
    }

    // Every way out passes here: output that did not arrive fails the run.
    int finishPlain(int exitStatus) {
        std::string reason;
        outputClosed_ = true;
        if (!closeOutput(stdout, &reason)) {
            printLine("cvclientcfg: cannot write standard output: " + reason);
            return exitOutputLost;
        }
        return exitStatus;
    }

    int argc_;
    const char* const* argv_;
    bool json_ = false;
    bool outputClosed_ = false;
    bool reportBegun_ = false;
    Report report_;
};

}  // namespace

int runApplication(int argc, const char* const* argv) {
    // First: before anything opens a file (setlocale does).
    if (!holdStandardDescriptorsOpen()) {
        std::fputs("cvclientcfg: cannot open /dev/null in place of a closed standard descriptor; nothing was run\n",
                   stderr);
        return exitUnreadableInput;
    }
    // Before anything is read: from here on memory may hold a password.
    if (!preventCoreDumps()) {
        std::fputs("cvclientcfg: cannot keep the password out of core files (prctl, setrlimit); nothing was run\n",
                   stderr);
        return exitUnreadableInput;
    }
    // The tool's own texts (keys in warnings, the check's message text) are
    // written in the encoding the environment names, as the library's are.
    std::setlocale(LC_CTYPE, "");
    Run run(argc, argv);
    try {
        return run.execute();
    } catch (const std::bad_alloc&) {
        return run.outOfMemory();
    }
}

}  // namespace cvclientcfg::tool
