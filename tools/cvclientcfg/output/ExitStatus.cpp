/*
 * Reduces a library status to 0 or 1 for the shell, while the failure line keeps the full number
 * and its name.
 */
#include "output/ExitStatus.h"

#include "cvclientcfg.h"

namespace cvclientcfg::tool {

int exitStatusFor(unsigned long libraryStatus) {
    return libraryStatus == CVCLIENTCFG_STATUS_OK ? exitSuccess : exitLibraryFailure;
}

std::string describeFailure(Command command, unsigned long libraryStatus) {
    std::string line = std::string("cvclientcfg: ") + commandName(command) + " failed with status " +
                       std::to_string(libraryStatus) + " (" + getStatusName(libraryStatus) + ")";
    // For uids the hint is left off, and the line ends after the status name.
    if (libraryStatus == CVCLIENTCFG_STATUS_ACCOUNT_INCOMPLETE && command != Command::uids) {
        line += "; the warning lines name the missing account details";
    }
    return line;
}

}  // namespace cvclientcfg::tool
