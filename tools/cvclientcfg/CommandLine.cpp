/*
 * Turns the argument vector into one ParseResult. A single pass over the arguments sorts them into
 * positionals, flags and option values. Help and version are settled next, then the first
 * positional selects the command and a finishing step checks that the rest fits it. The pass must
 * be complete before any decision, because options may stand before or after the command. The
 * parser works on views into argv and copies to strings what goes into the result. Wrong usage
 * comes back as error text with ok false.
 */
#include "CommandLine.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "StandardInput.h"

namespace cvclientcfg::tool {
namespace {

bool isHelpOption(std::string_view argument) { return argument == "--help" || argument == "-h"; }

// How an unknown option is named in the usage error: its name without any
// value ("--pasword-file=hunter2" is named "--pasword-file"), and only when
// it looks like an option's name: "--", then lower-case letters and dashes.
// Anything else may be a declaration that starts with "-" (whose keys are
// upper case) or a password typed in the wrong place (passwords hold digits
// and capitals): not shown.
std::string shownOptionName(std::string_view argument) {
    constexpr std::size_t longestShown = 40;
    // Without "=" find gives npos, and substr then takes the whole argument.
    const std::string_view name = argument.substr(0, argument.find('='));
    // The limit of 40 counts the two dashes. A length below 3 rules out "--" with nothing after
    // it, as in "--=x".
    if (name.size() < 3 || name.size() > longestShown || name.substr(0, 2) != "--") {
        return {};
    }
    for (const char character : name.substr(2)) {
        if ((character < 'a' || character > 'z') && character != '-') {
            return {};
        }
    }
    // The leading space lets the caller append this straight after "unknown option"; an empty
    // result leaves that message well formed.
    return " '" + std::string(name) + "'";
}

// An option that takes a value, as "--name VALUE" or "--name=VALUE".
struct ValueOption {
    // The target is one of the Parser's views, and an empty view there means the option has not
    // been given yet.
    std::string_view name;
    std::string_view* value;
};

class Parser {
public:
    explicit Parser(std::vector<std::string_view> arguments) : arguments_(std::move(arguments)) {}

    // Meant to be called once per Parser, since positionals_, the flags and result_ are not reset.
    // The order decides which answer wins: a bad option beats --help, --help beats --version, and
    // both come before any complaint about the command.
    ParseResult parse() {
        if (!takeArguments()) {
            // The pass stops at the bad option, so the command is named only if it came first:
            // "check --bogus" names check, "--bogus check" names none.
            result_.namedCommand = commandNamed(positionals_.empty() ? std::string_view() : positionals_.front());
            return result_;
        }
        // Help ignores the other arguments, so even an unknown command word with --help succeeds.
        if (help_) {
            result_.ok = true;
            result_.invocation.command = Command::help;
            return result_;
        }
        if (version_) {
            // --json changes nothing here: the version is a text, not a command.
            for (const std::string_view argument : arguments_) {
                // Compares the raw arguments, not the positionals, so flags such as --strict and a
                // bare "--" are refused as well.
                if (argument != "--version" && argument != "-V" && argument != "--json") {
                    return fail("--version takes no arguments");
                }
            }
            result_.ok = true;
            result_.invocation.command = Command::version;
            return result_;
        }
        if (positionals_.empty()) {
            return fail("missing command (uids, configure or check)");
        }
        // Stored before the command's own checks, so that a later failure still tells which
        // command was meant.
        result_.namedCommand = commandNamed(positionals_.front());
        if (!result_.namedCommand) {
            // The unknown word is not repeated: a declaration given without its
            // command would otherwise be echoed, password and all.
            return fail("unknown command (expected uids, configure or check)");
        }
        Invocation& invocation = result_.invocation;
        invocation.command = *result_.namedCommand;
        return invocation.command == Command::uids ? finishUids() : finishDeclarationCommand();
    }

private:
    // Keeps what result_ already holds, namedCommand included, and changes just the outcome and
    // the message.
    ParseResult fail(std::string message) {
        result_.ok = false;
        result_.error = std::move(message);
        return result_;
    }
    static std::optional<Command> commandNamed(std::string_view word) {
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

    // Options may stand anywhere before "--"; everything after it is a
    // positional argument, so a declaration may start with "-".
    bool takeArguments() {
        bool optionsEnded = false;
        // takeOption gets the index by reference and moves it on when it uses the next argument as
        // a value.
        for (std::size_t index = 0; index < arguments_.size(); ++index) {
            const std::string_view argument = arguments_[index];
            // The empty test must stand before argument[0]. An empty argument is a positional, so
            // check "" counts as giving a declaration. A second "--" also lands here, because
            // optionsEnded is tested first.
            if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
                positionals_.push_back(argument);
                continue;
            }
            if (argument == "--") {
                optionsEnded = true;
                continue;
            }
            if (!takeOption(argument, index)) {
                return false;
            }
        }
        return true;
    }

    // On false, result_.error is set and ok keeps its initial false. On true, index stands at the
    // last argument used, which is the value in the "--name VALUE" form.
    bool takeOption(std::string_view argument, std::size_t& index) {
        Invocation& invocation = result_.invocation;
        if (isHelpOption(argument)) {
            help_ = true;
            return true;
        }
        if (argument == "--version" || argument == "-V") {
            version_ = true;
            return true;
        }
        // Flags match as whole words: "--json=1" matches none here and ends as an unknown option.
        const std::pair<std::string_view, bool*> flags[] = {
            {"--json", &invocation.json},
            {"--strict", &invocation.strict},
            {"--explain", &invocation.explain},
            {"--password-stdin", &passwordStdin_},
        };
        for (const auto& [name, flag] : flags) {
            if (argument == name) {
                *flag = true;
                return true;
            }
        }
        const ValueOption valued[] = {
            {"--file", &file_},
            {"--records", &records_},
            {"--password-file", &passwordFile_},
        };
        for (const ValueOption& option : valued) {
            std::string_view value;
            if (argument == option.name) {
                if (index + 1 >= arguments_.size()) {
                    result_.error = std::string(option.name) + " needs a FILE";
                    return false;
                }
                // The next argument is taken whatever it looks like: "--file --json" names a file
                // called "--json", and "--file -" yields "-".
                value = arguments_[++index];
            } else if (argument.substr(0, option.name.size()) == option.name &&
                       argument.size() > option.name.size() && argument[option.name.size()] == '=') {
                // The "=" right after the name was checked above, so "--filename" is not read as
                // --file. Later equals signs stay in the value: "--records=a=b" gives "a=b".
                value = argument.substr(option.name.size() + 1);
            } else {
                continue;
            }
            // An empty value must be refused, since an empty view is how the later checks
            // recognise an option that was not given.
            if (value.empty()) {
                result_.error = std::string(option.name) + " needs a FILE";
                return false;
            }
            if (!option.value->empty()) {
                result_.error = std::string(option.name) + " given more than once";
                return false;
            }
            *option.value = value;
            return true;
        }
        result_.error = "unknown option" + shownOptionName(argument) +
                        " (a declaration that starts with \"-\" goes after \"--\")";
        return false;
    }

    ParseResult finishUids() {
        const Invocation& invocation = result_.invocation;
        // The first positional is the word "uids" itself, so only a second one is an extra
        // argument.
        if (positionals_.size() > 1 || !file_.empty() || !records_.empty() || !passwordFile_.empty() ||
            passwordStdin_) {
            return fail("uids: takes no declaration and no password");
        }
        if (invocation.strict || invocation.explain) {
            return fail("uids: --strict and --explain belong to configure and check");
        }
        result_.ok = true;
        return result_;
    }

    // Needs at least the command word in positionals_, or the subtraction below would wrap around.
    // parse() has ensured that.
    ParseResult finishDeclarationCommand() {
        Invocation& invocation = result_.invocation;
        const std::string name = commandName(invocation.command);
        if (invocation.explain && invocation.command != Command::check) {
            return fail(name + ": --explain belongs to check");
        }
        // Counts the ways a declaration was given: "check --file f" makes 0 + 1 + 0 = 1, while
        // "check A --file f" makes 1 + 1 + 0 = 2 and is refused.
        const std::size_t declarations = (positionals_.size() - 1) + (file_.empty() ? 0 : 1) + (records_.empty() ? 0 : 1);
        if (declarations == 0) {
            return fail(name + ": expected one DECLARATION, --file FILE or --records FILE");
        }
        if (declarations > 1) {
            return fail(name + ": more than one declaration given");
        }
        // Exactly one source is left here, so two positionals mean the declaration was typed, and
        // otherwise one of file_ and records_ is set. A positional "-" is taken as the
        // declaration's own text, not as standard input.
        if (positionals_.size() == 2) {
            invocation.source = DeclarationSource::argument;
            invocation.operand = std::string(positionals_[1]);
        } else if (!file_.empty()) {
            invocation.source = file_ == "-" ? DeclarationSource::standardInput : DeclarationSource::file;
            invocation.operand = file_ == "-" ? std::string() : std::string(file_);
        } else {
            invocation.source = records_ == "-" ? DeclarationSource::recordsStandardInput : DeclarationSource::recordsFile;
            invocation.operand = records_ == "-" ? std::string() : std::string(records_);
        }
        if (passwordStdin_ && !passwordFile_.empty()) {
            return fail(name + ": give the password either with --password-file or with --password-stdin");
        }
        if (passwordFile_ == "-") {
            return fail(name + ": --password-file names a file; standard input is --password-stdin");
        }
        if (passwordStdin_) {
            invocation.passwordSource = PasswordSource::standardInput;
        } else if (!passwordFile_.empty()) {
            invocation.passwordSource = PasswordSource::file;
            invocation.passwordPath = std::string(passwordFile_);
        }
        // One rule for every pair of inputs, whatever name each gives
        // standard input; checked before anything is read.
        int onStandardInput = passwordStdin_ ? 1 : 0;
        for (const std::string_view path : {file_, records_, passwordFile_}) {
            if (!path.empty() && namesStandardInput(path)) {
                ++onStandardInput;
            }
        }
        if (onStandardInput > 1) {
            return fail(name + ": standard input can carry only one input (the declaration, the records or the "
                               "password)");
        }
        result_.ok = true;
        return result_;
    }

    // These views point into the caller's argv strings, which must outlive the Parser.
    std::vector<std::string_view> arguments_;
    std::vector<std::string_view> positionals_;
    std::string_view file_;
    std::string_view records_;
    std::string_view passwordFile_;
    bool passwordStdin_ = false;
    bool help_ = false;
    bool version_ = false;
    ParseResult result_;
};

}  // namespace

// Help and version have no command word and fall to the tool's own name.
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

// Starts at 1 to pass over the program name. With no further arguments the parser reports a
// missing command.
ParseResult parseCommandLine(int argc, const char* const* argv) {
    std::vector<std::string_view> arguments;
    for (int index = 1; index < argc; ++index) {
        arguments.emplace_back(argv[index]);
    }
    return Parser(std::move(arguments)).parse();
}

}  // namespace cvclientcfg::tool
