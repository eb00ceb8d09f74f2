/*
 * Holds the fixed texts the tool prints about itself: the help, a one-line hint that points to it,
 * and the version line. Each function returns a pointer to a string literal, which lives as long
 * as the program and must be neither freed nor changed. The version comes from a macro, and
 * compilation stops when it is not defined.
 */
#include "HelpText.h"

#ifndef CVCLIENTCFG_VERSION
#error "CVCLIENTCFG_VERSION is set by the build from the project version"
#endif

namespace cvclientcfg::tool {

// The adjacent literals join into one string, so each line of the help needs its own line end. The
// text holds "%s" in an example and must therefore be printed as data and not be used as a printf
// format. Exit statuses 0 to 3 repeat the constants of ExitStatus.h, so a change there has to be
// made here too.
const char* helpText() {
    return "Usage: cvclientcfg [--json] uids\n"
           "       cvclientcfg [--json] [--strict] configure INPUT [PASSWORD]\n"
           "       cvclientcfg [--json] [--strict] [--explain] check INPUT [PASSWORD]\n"
           "       cvclientcfg --help | --version\n"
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
           "Options (anywhere before \"--\"):\n"
           "  --file FILE  read the declaration from FILE; \"-\" reads standard input.\n"
           "               One final line end (\"\\n\" or \"\\r\\n\") is removed.\n"
           "  --records FILE\n"
           "               read one KEY=VALUE record a line; the tool chooses a separator\n"
           "               that occurs in no record\n"
           "  --password-file FILE, --password-stdin\n"
           "               read the password and add the record CVUSER_PWD=<password> last\n"
           "               (one final line end removed)\n"
           "  --json       print one JSON object on standard output (see the man page)\n"
           "  --strict     any warning fails the command; configure then runs nothing\n"
           "  --explain    check: also print what each record does\n"
           "  --           what follows are no options (a declaration may start with \"-\")\n"
           "  -h, --help   print this help and exit\n"
           "  -V, --version\n"
           "               print the version and exit\n"
           "\n"
           "A declaration's first character is the record separator; the records that\n"
           "follow are KEY=value. Example:\n"
           "  cvclientcfg configure ';FILESYSTEM=STANDARD;CVUSER_DOMAIN=CORP;CVUSER_NAME=operator'\n"
           "\n"
           "Arguments are visible to every user in the process list: give a password with\n"
           "--password-stdin or --password-file, e.g.\n"
           "  printf '%s' \"$pw\" | cvclientcfg configure ';CVUSER_NAME=op' --password-stdin\n"
           "\n"
           "Exit status: 0 when the library's status is 0; 1 for any other status (printed\n"
           "with its name on standard error; the statuses are tabled in cvclientcfg.h);\n"
           "2 wrong usage; 3 the declaration, records or password cannot be read or\n"
           "taken (nothing runs); 4 standard output cannot be written; 5 --strict and\n"
           "there were warnings (configure then runs nothing); 6 out of memory.\n";
}

// Carries no line end, unlike the help and version texts; a caller that wants a whole line has to
// add one.
const char* usageHint() {
    return "Try 'cvclientcfg --help'.";
}

// The macro must expand to a quoted string, since it is joined with the literals on both sides:
// "1.2" gives "cvclientcfg 1.2" and a line end, while a bare 1.2 would not compile.
const char* versionText() {
    return "cvclientcfg " CVCLIENTCFG_VERSION "\n";
}

}  // namespace cvclientcfg::tool
