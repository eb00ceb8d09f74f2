#include "input/CommandLine.h"

#include <getopt.h>

#include <string>
#include <string_view>
#include <vector>

#include "input/Options.h"
#include "input/StandardInput.h"

namespace cvclientcfg::tool {
namespace {

// How an unknown option is named in the usage error: its name without any
// value ("--pasword-file=hunter2" is named "--pasword-file"), and only when
// it looks like an option's name: "--", then lower-case letters and dashes.
// Anything else may be a declaration that starts with "-" (whose keys are
// upper case) or a password typed in the wrong place (passwords hold digits
// and capitals): not shown.
std::string shownOptionName(std::string_view argument) {
    constexpr std::size_t longestShown = 40;
    const std::string_view name = argument.substr(0, argument.find('='));
    if (name.size() < 3 || name.size() > longestShown || name.substr(0, 2) != "--") {
        return {};
    }
    for (const char character : name.substr(2)) {
        if ((character < 'a' || character > 'z') && character != '-') {
            return {};
        }
    }
    return " '" + std::string(name) + "'";
}

// The options whose names begin with an abbreviation, "--" and all.
std::vector<std::string> optionsBeginningWith(std::string_view abbreviation) {
    std::vector<std::string> names;
    for (std::size_t index = 0; index < optionCount; ++index) {
        const std::string name = std::string("--") + optionTable[index].name;
        if (name.compare(0, abbreviation.size(), abbreviation) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

std::optional<Command> commandNamed(std::string_view word) {
    if (word == "uids") {
        return Command::uids;
    }
    if (word == "configure") {
        return Command::configure;
    }
    if (word == "check") {
        return Command::check;
    }
    return std::nullopt;
}

// getopt_long's view of the option table. Its own messages are off (opterr),
// since they would echo an argument, which may hold a password.
class OptionParser {
public:
    OptionParser(int argc, const char* const* argv) {
        // getopt_long reorders the pointers (options anywhere before "--"),
        // so it works on copies.
        for (int index = 0; index < argc; ++index) {
            storage_.emplace_back(argv[index]);
        }
        for (std::string& argument : storage_) {
            pointers_.push_back(argument.data());
        }
        pointers_.push_back(nullptr);
        for (std::size_t index = 0; index < optionCount; ++index) {
            const OptionSpec& spec = optionTable[index];
            longOptions_.push_back(
                {spec.name, spec.takesFile ? required_argument : no_argument, nullptr, static_cast<int>(index)});
            if (spec.shortName != '\0') {
                shortOptions_ += spec.shortName;
            }
        }
        longOptions_.push_back({nullptr, 0, nullptr, 0});
    }

    // Calls take(id, value) for each option in order, and fail(message) for
    // each wrong one; then returns the positional arguments.
    template <typename Take, typename Fail>
    std::vector<std::string> parse(Take take, Fail fail) {
        opterr = 0;
        optind = 0;  // a fresh start, also for a second parse in one process
        const int argc = static_cast<int>(storage_.size());
        for (;;) {
            int longIndex = -1;
            const int found =
                getopt_long(argc, pointers_.data(), shortOptions_.c_str(), longOptions_.data(), &longIndex);
            if (found == -1) {
                break;
            }
            if (found == '?') {
                fail(refusal(optopt));
                continue;
            }
            if (found == ':') {
                const std::size_t index = optionIndexOf(optopt, longIndex);
                fail("--" + std::string(index < optionCount ? optionTable[index].name : "option") + " needs a FILE");
                continue;
            }
            const std::size_t index = optionIndexOf(found, longIndex);
            if (index < optionCount) {
                take(optionTable[index], optarg != nullptr ? std::string_view(optarg) : std::string_view());
            }
        }
        std::vector<std::string> positionals;
        for (int index = optind; index < argc; ++index) {
            positionals.emplace_back(pointers_[index]);
        }
        return positionals;
    }

private:
    // getopt_long leaves in optopt 0 for an unknown or ambiguous long option
    // (the last argument taken), the option's index for a value given to an
    // option that takes none, and the letter for an unknown short option,
    // which stands inside a word that may be a declaration and is never named.
    std::string refusal(int fault) const {
        if (fault > 0 && static_cast<std::size_t>(fault) < optionCount) {
            return "--" + std::string(optionTable[fault].name) + " takes no value";
        }
        const bool isLong = fault == 0 && optind > 0;
        const std::string_view argument = isLong ? pointers_[optind - 1] : "";
        const std::string shown = isLong ? shownOptionName(argument) : std::string();
        if (const std::vector<std::string> candidates = optionsBeginningWith(argument.substr(0, argument.find('=')));
            !shown.empty() && candidates.size() > 1) {
            std::string list;
            for (const std::string& candidate : candidates) {
                list += (list.empty() ? "" : ", ") + candidate;
            }
            return "option" + shown + " is ambiguous (" + list + ")";
        }
        return "unknown option" + shown + " (a declaration that starts with \"-\" goes after \"--\")";
    }

    // From what getopt_long returned: the index of a long option, or a
    // short option's letter.
    static std::size_t optionIndexOf(int found, int longIndex) {
        if (longIndex >= 0) {
            return static_cast<std::size_t>(longIndex);
        }
        for (std::size_t index = 0; index < optionCount; ++index) {
            if (optionTable[index].shortName != '\0' && optionTable[index].shortName == found) {
                return index;
            }
        }
        // A missing value of a long option: getopt_long reports its index.
        return found >= 0 && static_cast<std::size_t>(found) < optionCount ? static_cast<std::size_t>(found)
                                                                           : optionCount;
    }

    std::vector<std::string> storage_;
    std::vector<char*> pointers_;
    std::vector<option> longOptions_;
    // ":" first: a missing value is told apart from an unknown option.
    std::string shortOptions_ = ":";
};

class Parser {
public:
    Parser(int argc, const char* const* argv) : options_(argc, argv) {}

    ParseResult parse() {
        positionals_ = options_.parse([this](const OptionSpec& spec, std::string_view value) { take(spec, value); },
                                      [this](const std::string& message) { noteError(message); });
        result_.value.json = json_;
        if (!positionals_.empty()) {
            result_.value.namedCommand = commandNamed(positionals_.front());
        }
        if (!error_.empty()) {
            return fail(error_);
        }
        if (help_) {
            result_.ok = true;
            result_.value.command = Command::help;
            return result_;
        }
        if (version_) {
            // --json changes nothing here: the version is a text, not a command.
            if (!positionals_.empty() || otherOptions_) {
                return fail("--version takes no arguments");
            }
            result_.ok = true;
            result_.value.command = Command::version;
            return result_;
        }
        if (positionals_.empty()) {
            return fail("missing command (uids, configure or check)");
        }
        if (!result_.value.namedCommand) {
            // The unknown word is not repeated: a declaration given without its
            // command would otherwise be echoed, password and all.
            return fail("unknown command (expected uids, configure or check)");
        }
        result_.value.command = *result_.value.namedCommand;
        return result_.value.command == Command::uids ? finishUids() : finishDeclarationCommand();
    }

private:
    void noteError(const std::string& message) {
        if (error_.empty()) {
            error_ = message;
        }
    }

    void take(const OptionSpec& spec, std::string_view value) {
        Invocation& invocation = result_.value;
        otherOptions_ = otherOptions_ || (spec.id != OptionId::version && spec.id != OptionId::json);
        switch (spec.id) {
        case OptionId::help:
            help_ = true;
            return;
        case OptionId::version:
            version_ = true;
            return;
        case OptionId::json:
            json_ = true;
            return;
        case OptionId::strict:
            invocation.strict = true;
            return;
        case OptionId::explain:
            invocation.explain = true;
            return;
        case OptionId::force:
            invocation.force = true;
            return;
        case OptionId::utf8:
            invocation.utf8 = true;
            return;
        case OptionId::passwordStdin:
            passwordStdin_ = true;
            return;
        case OptionId::file:
            takeFile(spec, value, file_);
            return;
        case OptionId::records:
            takeFile(spec, value, records_);
            return;
        case OptionId::passwordFile:
            takeFile(spec, value, passwordFile_);
            return;
        }
    }

    void takeFile(const OptionSpec& spec, std::string_view value, std::optional<std::string>& target) {
        if (value.empty()) {
            noteError("--" + std::string(spec.name) + " needs a FILE");
        } else if (target) {
            noteError("--" + std::string(spec.name) + " given more than once");
        } else {
            target = std::string(value);
        }
    }

    ParseResult fail(std::string message) {
        result_.ok = false;
        result_.error = std::move(message);
        return result_;
    }

    ParseResult finishUids() {
        const Invocation& invocation = result_.value;
        if (positionals_.size() > 1 || file_ || records_ || passwordFile_ || passwordStdin_) {
            return fail("uids: takes no declaration and no password");
        }
        // --utf-8 is taken: uids reads no input, and a caller passes it always.
        if (invocation.strict || invocation.explain || invocation.force) {
            return fail("uids: --strict, --explain and --force belong to configure and check");
        }
        result_.ok = true;
        return result_;
    }

    ParseResult finishDeclarationCommand() {
        Invocation& invocation = result_.value;
        const std::string name = commandName(invocation.command);
        if (invocation.explain && invocation.command != Command::check) {
            return fail(name + ": --explain belongs to check");
        }
        const std::size_t declarations = (positionals_.size() - 1) + (file_ ? 1 : 0) + (records_ ? 1 : 0);
        if (declarations == 0) {
            return fail(name + ": expected one DECLARATION, --file FILE or --records FILE");
        }
        if (declarations > 1) {
            return fail(name + ": more than one declaration given");
        }
        if (positionals_.size() == 2) {
            invocation.source = DeclarationSource::argument;
            invocation.operand = positionals_[1];
        } else if (file_) {
            invocation.source = *file_ == "-" ? DeclarationSource::standardInput : DeclarationSource::file;
            invocation.operand = *file_ == "-" ? std::string() : *file_;
        } else {
            invocation.source =
                *records_ == "-" ? DeclarationSource::recordsStandardInput : DeclarationSource::recordsFile;
            invocation.operand = *records_ == "-" ? std::string() : *records_;
        }
        if (passwordStdin_ && passwordFile_) {
            return fail(name + ": give the password either with --password-file or with --password-stdin");
        }
        if (passwordFile_ && *passwordFile_ == "-") {
            return fail(name + ": --password-file names a file; standard input is --password-stdin");
        }
        if (passwordStdin_) {
            invocation.passwordSource = PasswordSource::standardInput;
        } else if (passwordFile_) {
            invocation.passwordSource = PasswordSource::file;
            invocation.passwordPath = *passwordFile_;
        }
        // One rule for every pair of inputs, whatever name each gives
        // standard input; checked before anything is read.
        int onStandardInput = passwordStdin_ ? 1 : 0;
        for (const std::optional<std::string>* path : {&file_, &records_, &passwordFile_}) {
            if (*path && namesStandardInput(**path)) {
                ++onStandardInput;
            }
        }
        if (onStandardInput > 1) {
            return fail(name +
                        ": standard input can carry only one input (the declaration, the records or the "
                        "password)");
        }
        result_.ok = true;
        return result_;
    }

    OptionParser options_;
    std::vector<std::string> positionals_;
    std::optional<std::string> file_;
    std::optional<std::string> records_;
    std::optional<std::string> passwordFile_;
    bool passwordStdin_ = false;
    bool json_ = false;
    bool help_ = false;
    bool version_ = false;
    bool otherOptions_ = false;
    std::string error_;
    ParseResult result_;
};

}  // namespace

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

ParseResult parseCommandLine(int argc, const char* const* argv) { return Parser(argc, argv).parse(); }

}  // namespace cvclientcfg::tool
