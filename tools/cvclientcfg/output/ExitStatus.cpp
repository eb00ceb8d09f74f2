#include "output/ExitStatus.h"

#include <cerrno>

#include "cvclientcfg.h"

namespace cvclientcfg::tool {

int exitStatusFor(unsigned long libraryStatus) {
    return libraryStatus == CVCLIENTCFG_STATUS_OK ? exitSuccess : exitLibraryFailure;
}

const char* statusName(unsigned long libraryStatus) {
    switch (libraryStatus) {
    case CVCLIENTCFG_STATUS_OK:
        return "ok";
    case CVCLIENTCFG_STATUS_AGENT_FAILED:
        return "agent_failed";
    case CVCLIENTCFG_STATUS_ACCOUNT_INCOMPLETE:
        return "account_incomplete";
    case CVCLIENTCFG_STATUS_MISSING_GROUP:
        return "missing_group";
    case EINVAL:
        return "invalid_argument";
    case EILSEQ:
        return "invalid_encoding";
    default:
        return "other";
    }
}

std::string describeFailure(Command command, unsigned long libraryStatus) {
    std::string line = std::string("cvclientcfg: ") + commandName(command) + " failed with status " +
                       std::to_string(libraryStatus) + " (" + statusName(libraryStatus) + ")";
    if (libraryStatus == CVCLIENTCFG_STATUS_ACCOUNT_INCOMPLETE && command != Command::uids) {
        line += "; the warning lines name the missing account details";
    }
    return line;
}

}  // namespace cvclientcfg::tool
