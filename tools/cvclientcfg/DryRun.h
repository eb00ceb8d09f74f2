// The check command's run: what configureClient does up to and including the
// pre-check, and never the configure step, whatever the force flag says.
#ifndef CVCLIENTCFG_TOOL_DRYRUN_H
#define CVCLIENTCFG_TOOL_DRYRUN_H

#include <string>
#include <utility>

namespace cvclientcfg::tool {

// Run offers declare and preconfigureCheck as ClientConfiguration does.
// Returns the status of the last phase that ran.
template <class Run>
int dryRun(Run& run, std::wstring declaration, std::wstring& message) {
    int status = run.declare(std::move(declaration), message);
    if (status == 0) {
        status = run.preconfigureCheck(message);
    }
    return status;
}

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_DRYRUN_H
