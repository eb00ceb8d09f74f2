/*
 * Reduces the library's status to the tool's exit status and words the failure line. The meaning
 * of a number depends on the command, so describeFailure asks meaningOf with both and leaves the
 * brackets out when there is none.
 */
#include "ExitStatus.h"

#include <cerrno>

namespace cvclientcfg::tool {
namespace {

// Statuses 1 and 2 are the configuration run's own; listing the UIDs only
// reports the errno values of its text conversion.
const char* meaningOf(const std::string& command, unsigned long status) {
    const bool configurationRun = command != "uids";
    switch (status) {
    case 1:
        return configurationRun ? "an application agent's check or configuration failed" : nullptr;
    case 2:
        return configurationRun ? "service account details are missing (see the warning lines)" : nullptr;
    case EILSEQ:
        return "a text is not valid in the character encoding that LC_ALL, LC_CTYPE or LANG names";
    case EINVAL:
        return "invalid argument";
    default:
        return nullptr;
    }
}

}  // namespace

int exitStatusFor(unsigned long libraryStatus) {
    return libraryStatus == 0 ? exitSuccess : exitLibraryFailure;
}

std::string describeFailure(const std::string& command, unsigned long libraryStatus) {
    std::string line = "cvclientcfg: " + command + " failed with status " + std::to_string(libraryStatus);
    // Status 2 of check adds "(service account details are missing ...)", while for uids the line
    // ends after the number 2.
    if (const char* meaning = meaningOf(command, libraryStatus)) {
        line += std::string(" (") + meaning + ")";
    }
    return line;
}

}  // namespace cvclientcfg::tool
