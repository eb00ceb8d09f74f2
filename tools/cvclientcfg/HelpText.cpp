#include "HelpText.h"

#ifndef CVCLIENTCFG_VERSION
#error "CVCLIENTCFG_VERSION is set by the build from the project version"
#endif

namespace cvclientcfg::tool {

const char* helpText() {
    return "Usage: cvclientcfg uids\n"
           "       cvclientcfg configure DECLARATION | --file FILE\n"
           "       cvclientcfg check DECLARATION | --file FILE\n"
           "       cvclientcfg --help | --version\n"
           "\n"
           "Configures the backup product's client for the application data on this host.\n"
           "\n"
           "Commands:\n"
           "  uids         print the UIDs of the discovered application data, one a line\n"
           "  configure    apply a declaration; print the library's message text as it is\n"
           "  check        dry run: take the declaration apart and run the pre-check only;\n"
           "               print its warning lines; nothing is configured\n"
           "\n"
           "Options:\n"
           "  --file FILE  read the declaration from FILE; \"-\" reads standard input.\n"
           "               One final line end (\"\\n\" or \"\\r\\n\") is removed.\n"
           "  --           the next argument is the declaration, even if it starts with \"-\"\n"
           "  -h, --help   print this help and exit\n"
           "  -V, --version\n"
           "               print the version and exit\n"
           "\n"
           "A declaration's first character is the record separator; the records that\n"
           "follow are KEY=value. Keys: FILESYSTEM (STANDARD), FORCE_CONFIGURE (YES),\n"
           "CVUSER_DOMAIN, CVUSER_NAME, CVUSER_PWD. Example:\n"
           "  cvclientcfg configure ';FILESYSTEM=STANDARD;CVUSER_DOMAIN=CORP;CVUSER_NAME=operator'\n"
           "\n"
           "Arguments are visible to every user in the process list: give a declaration\n"
           "that holds CVUSER_PWD on standard input, e.g.\n"
           "  printf '%s' \"$declaration\" | cvclientcfg configure --file -\n"
           "\n"
           "Exit status: 0 when the library's status is 0; 1 for any other status (the\n"
           "status number is printed on standard error); 2 for wrong usage; 3 when the\n"
           "declaration file or standard input cannot be read (nothing is configured).\n";
}

const char* usageHint() {
    return "Try 'cvclientcfg --help'.";
}

const char* versionText() {
    return "cvclientcfg " CVCLIENTCFG_VERSION "\n";
}

}  // namespace cvclientcfg::tool
