#include "input/HelpText.h"

#include <string>

#include "cvclientcfg_version.h"  // the tool is released with the library, under its version
#include "input/InputLimits.h"
#include "input/Options.h"

namespace cvclientcfg::tool {
namespace {

// "  -h, --help   text", the text in a column of its own; a longer name
// stands on a line of its own.
std::string optionLines() {
    constexpr std::size_t textColumn = 15;
    std::string lines;
    for (std::size_t index = 0; index < optionCount; ++index) {
        const OptionSpec& spec = optionTable[index];
        std::string name = "  ";
        if (spec.shortName != '\0') {
            name += std::string("-") + spec.shortName + ", ";
        }
        name += std::string("--") + spec.name + (spec.takesFile ? " FILE" : "");
        lines += name;
        // At least two blanks must fit after the name, so 13 characters is the longest that shares
        // its line: "  --file FILE" is 13 and gets two, while "  --records FILE" is 16 and its
        // text starts on the next line. The test also keeps the subtraction below from wrapping
        // around.
        if (name.size() + 1 < textColumn) {
            lines += std::string(textColumn - name.size(), ' ');
        } else {
            lines += "\n" + std::string(textColumn, ' ');
        }
        std::string help = spec.help;
        const std::string placeholder = "{maximum}";
        // Replaced before the text is cut into lines, and only at its first occurrence, so a
        // description can use the placeholder once. For --password-file it becomes "64 KiB".
        if (const std::size_t at = help.find(placeholder); at != std::string::npos) {
            help.replace(at, placeholder.size(), sizeInUnits(spec.maximumBytes));
        }
        for (std::size_t start = 0; start < help.size();) {
            // Each description has to end with "\n": without it find gives npos, end + 1 wraps to
            // 0 and the loop never finishes.
            const std::size_t end = help.find('\n', start);
            // The first line already stands in the column, after the name or the padding; only the
            // later ones need the indent.
            if (start != 0) {
                lines += std::string(textColumn, ' ');
            }
            lines += help.substr(start, end - start + 1);
            start = end + 1;
        }
    }
    return lines;
}

}  // namespace

std::string helpText() {
    return "Usage:\n"
           "  cvclientcfg [--json] uids\n"
           "  cvclientcfg [--json] [--strict] [--force] [--utf-8] configure INPUT\n"
           "              [PASSWORD]\n"
           "  cvclientcfg [--json] [--strict] [--force] [--utf-8] [--explain] check INPUT\n"
           "              [PASSWORD]\n"
           "  cvclientcfg --help | --version\n"
           "INPUT is DECLARATION, --file FILE or --records FILE (FILE \"-\": standard input);\n"
           "PASSWORD is --password-file FILE or --password-stdin.\n"
           "\n"
           "Configures the backup product's client for the application data on this host.\n"
           "\n"
           "Commands:\n"
           "  uids         print the UIDs of the discovered application data, one a line\n"
           "  configure    apply a declaration; print the library's message text as it is\n"
           "  check        dry run: take the declaration apart and run the pre-check only;\n"
           "               print its warning lines; nothing is configured\n"
           "configure and check warn on standard error about records that do nothing\n"
           "(unknown key, value without effect, no \"=\", key given again, blanks around\n"
           "the key), naming each record by its position.\n"
           "\n"
           "Options (anywhere before \"--\"; after it, what follows are no options and a\n"
           "declaration may start with \"-\"):\n" +
           optionLines() +
           "\n"
           "A declaration's first character is the record separator; the records that\n"
           "follow are KEY=value. Example:\n"
           "  cvclientcfg configure ';FILESYSTEM=STANDARD;CVUSER_DOMAIN=CORP;CVUSER_NAME=operator'\n"
           "\n"
           "Arguments are visible to every user in the process list: give a password with\n"
           "--password-stdin or --password-file, e.g.\n"
           "  printf '%s' \"$pw\" | cvclientcfg configure ';CVUSER_NAME=op' --password-stdin\n"
           "Standard input serves one input only, under whatever name it is given.\n"
           "\n"
           "Exit status: 0 when the library's status is 0; 1 for any other status (printed\n"
           "with its name on standard error; libcvclientcfg(3) tells what each means);\n"
           "2 wrong usage; 3 the declaration, records or password cannot be read or\n"
           "taken, or the password given apart is empty (nothing runs); 4 standard\n"
           "output cannot be written; 5 --strict and there were warnings (configure\n"
           "then runs nothing); 6 out of memory.\n";
}

const char* usageHint() { return "Try 'cvclientcfg --help'."; }

// The literals are joined at compile time, so CVCLIENTCFG_VERSION has to be a string literal; the
// caller frees nothing.
const char* versionText() { return "cvclientcfg " CVCLIENTCFG_VERSION "\n"; }

}  // namespace cvclientcfg::tool
