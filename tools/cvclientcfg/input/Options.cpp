#include "input/Options.h"

#include <iterator>

#include "input/InputLimits.h"

namespace cvclientcfg::tool {

// In the order --help lists them.
const OptionSpec optionTable[] = {
    {OptionId::file, "file", '\0', true, maximumDeclarationBytes,
     "read the declaration from FILE; \"-\" reads standard input.\n"
     "One final line end (\"\\n\" or \"\\r\\n\") is removed; at most {maximum}.\n"},
    {OptionId::records, "records", '\0', true, maximumDeclarationBytes,
     "read one KEY=VALUE record a line; the tool chooses a separator\n"
     "that occurs in no record; at most {maximum}\n"},
    {OptionId::passwordFile, "password-file", '\0', true, maximumPasswordBytes,
     "read the password from FILE (at most {maximum}; one final line\n"
     "end removed; an empty one is refused) and add the record\n"
     "CVUSER_PWD=<password> last\n"},
    {OptionId::passwordStdin, "password-stdin", '\0', false, 0,
     "the same from standard input; at a terminal (also a FILE\n"
     "that is one) it prompts and reads one line without echo,\n"
     "in the foreground only: in the background it stops until fg\n"},
    {OptionId::force, "force", '\0', false, 0,
     "add the record FORCE_CONFIGURE=YES after the declaration's\n"
     "records (before the password): configure applies the\n"
     "declaration even after a failed pre-check\n"},
    {OptionId::utf8, "utf-8", '\0', false, 0,
     "every input (the declaration, --file, --records, the password)\n"
     "is UTF-8 whatever the locale; text that is no valid UTF-8, or\n"
     "that the locale's encoding does not carry as itself, is refused\n"
     "(exit 3) and nothing is run\n"},
    {OptionId::json, "json", '\0', false, 0, "print one JSON object on standard output (see the man page)\n"},
    {OptionId::strict, "strict", '\0', false, 0, "any warning fails the command; configure then runs nothing\n"},
    {OptionId::explain, "explain", '\0', false, 0, "check: also print what each record does\n"},
    {OptionId::help, "help", 'h', false, 0, "print this help and exit\n"},
    {OptionId::version, "version", 'V', false, 0, "print the version and exit\n"},
};

// Counted here because the header declares the array without a bound, so std::size would not
// compile in other files. The value is a compile-time constant, ready before any dynamic
// initialisation runs.
const std::size_t optionCount = std::size(optionTable);

}  // namespace cvclientcfg::tool
