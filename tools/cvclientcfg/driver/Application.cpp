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
#include "input/DeclarationAssembly.h"
#include "input/DeclarationInput.h"
#include "input/HelpText.h"
#include "input/PasswordRecord.h"
#include "input/StandardDescriptors.h"
#include "input/Utf8Input.h"
#include "output/ExitStatus.h"
#include "output/JsonReport.h"
#include "output/LocaleDiagnosis.h"
#include "output/ShownWarnings.h"
#include "output/StandardOutput.h"
#include "text/LocaleText.h"

namespace cvclientcfg::tool {
namespace {

void printLine(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The declaration as it goes to the library, and the warnings about how it
// was given (printed already; for the JSON object), which it keeps also when
// it failed.
struct PreparedDeclaration {
    std::string text;
    std::vector<InputWarning> warnings;
};
using Declaration = Result<PreparedDeclaration>;

void warnAboutByteOrderMark(const std::string& inputName, const char* readAs, PreparedDeclaration& declaration) {
    if (inputName.empty()) {
        return;
    }
    printLine("cvclientcfg: warning: " + inputName +
              " starts with a UTF-8 byte-order mark (U+FEFF), which is passed on as text, " + readAs +
              "; save the file without it");
    InputWarning warning;
    warning.kind = "byte_order_mark";
    declaration.warnings.push_back(warning);
}

void warnAboutPasswordInArgument(const std::string& declarationText, PreparedDeclaration& declaration) {
    if (!holdsPasswordRecord(declarationText)) {
        return;
    }
    printLine(
        "cvclientcfg: warning: the declaration holds a password (CVUSER_PWD) and is visible to every "
        "user in the process list; give the password with --password-stdin or --password-file");
    // A key typed wrongly may hold the password; a declaration that cannot
    // be split is named as a whole.
    const PasswordRecordPlace place = firstPasswordRecord(declarationText);
    InputWarning warning;
    warning.position = place.position;
    if (place.position != 0 && !place.mistyped) {
        warning.key = L"CVUSER_PWD";
    }
    warning.kind = "password_in_argument";
    declaration.warnings.push_back(warning);
}

// The declaration given whole (argument, --file) or joined from records,
// with the force record and then the password given apart appended last.
Declaration declarationOf(const Invocation& invocation) {
    std::vector<std::string> appended;
    if (invocation.force) {
        appended.emplace_back(forceRecord());
    }
    if (invocation.passwordSource != PasswordSource::none) {
        DeclarationText read = invocation.passwordSource == PasswordSource::file
                                   ? readPasswordFile(invocation.passwordPath)
                                   : readPasswordFromStandardInput();
        if (!read.ok) {
            return Declaration::failure(read.error);
        }
        if (invocation.utf8) {
            const Result<std::string> text = localeTextOfUtf8(
                read.value.text, invocation.passwordSource == PasswordSource::file ? "the password (--password-file)"
                                                                                   : "the password (--password-stdin)");
            if (!text.ok) {
                return Declaration::failure(text.error);
            }
            read.value.text = text.value;
        }
        appended.push_back(passwordRecord(read.value.text));
    }
    Declaration declaration;
    PreparedDeclaration& prepared = declaration.value;
    AssembledDeclaration assembly;
    if (invocation.source == DeclarationSource::recordsFile ||
        invocation.source == DeclarationSource::recordsStandardInput) {
        RecordList records = invocation.source == DeclarationSource::recordsFile ? readRecordsFile(invocation.operand)
                                                                                 : readRecordsFromStandardInput();
        if (!records.ok) {
            return Declaration::failure(records.error);
        }
        if (invocation.utf8) {
            Result<std::string> text = localeRecordsOfUtf8(records.value.text, records.value.starts,
                                                           invocation.source == DeclarationSource::recordsFile
                                                               ? displayPath(invocation.operand, "--records")
                                                               : std::string("standard input"));
            if (!text.ok) {
                return Declaration::failure(text.error);
            }
            records.value.text = std::move(text.value);
        }
        warnAboutByteOrderMark(records.value.inputWithByteOrderMark, "as part of the first record's key", prepared);
        std::vector<const char*> texts = records.value.records();
        for (const std::string& record : appended) {
            texts.push_back(record.c_str());
        }
        assembly = declarationOfRecordTexts(texts);
    } else {
        DeclarationText given;
        if (invocation.source == DeclarationSource::file) {
            given = readDeclarationFile(invocation.operand);
        } else if (invocation.source == DeclarationSource::standardInput) {
            given = readDeclarationFromStandardInput();
        } else {
            given = DeclarationText::success({invocation.operand, {}});
        }
        if (!given.ok) {
            return Declaration::failure(given.error);
        }
        if (invocation.utf8) {
            Result<std::string> text = localeTextOfUtf8(
                given.value.text,
                invocation.source == DeclarationSource::file            ? displayPath(invocation.operand, "--file")
                : invocation.source == DeclarationSource::standardInput ? std::string("standard input")
                                                                        : std::string("the declaration argument"));
            if (!text.ok) {
                return Declaration::failure(text.error);
            }
            given.value.text = std::move(text.value);
        }
        if (invocation.source == DeclarationSource::argument) {
            warnAboutPasswordInArgument(given.value.text, prepared);
        }
        warnAboutByteOrderMark(given.value.inputWithByteOrderMark,
                               "as the separator (the declaration's first character)", prepared);
        if (appended.empty()) {
            declaration.ok = true;
            prepared.text = std::move(given.value.text);
            return declaration;
        }
        assembly = appendRecords(given.value.text, appended);
    }
    if (!assembly.ok) {
        declaration.error = assembly.error;
        return declaration;
    }
    declaration.ok = true;
    prepared.text = std::move(assembly.value);
    return declaration;
}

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
        const Declaration declaration = declarationOf(invocation);
        report_.inputWarnings = declaration.value.warnings;
        std::size_t checkedWarnings = 0;
        if (!declaration.ok) {
            printLine("cvclientcfg: " + declaration.error);
            return finish(exitUnreadableInput, declaration.error);
        }
        if (std::wstring wide; toWide(declaration.value.text, wide) == 0) {
            std::optional<DeclarationReport>& checked = report_.declaration;
            checked.emplace(checkDeclaration(std::move(wide)));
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
        // The report's wide copy waits while the library makes its own.
        if (report_.declaration) {
            report_.declaration->setTextAside();
        }
        const LibraryAnswer result = invocation.command == Command::configure ? runConfigure(declaration.value.text)
                                                                              : runCheck(declaration.value.text);
        if (std::wstring wide; report_.declaration && (toWide(declaration.value.text, wide) != 0 ||
                                                       !report_.declaration->giveTextBack(std::move(wide)))) {
            // The same bytes convert as they did for the check; a report
            // that did not fit them would be dropped, not misread.
            report_.declaration.reset();
        }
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
