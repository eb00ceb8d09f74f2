// From the library's status to the tool's exit status and to the line that
// reports a failure.
//
// Exit statuses have 8 bits, library statuses 64: passed on as they are, a
// status of 256 would exit 0. The tool therefore exits 1 for every nonzero
// library status and names the status on standard error and in JSON with
// the library's own name for it (getStatusName). What each library status
// means is told in libcvclientcfg(3).
#ifndef CVCLIENTCFG_TOOL_EXITSTATUS_H
#define CVCLIENTCFG_TOOL_EXITSTATUS_H

#include <string>

#include "input/CommandLine.h"

namespace cvclientcfg::tool {

constexpr int exitSuccess = 0;
constexpr int exitLibraryFailure = 1;
constexpr int exitUsage = 2;
constexpr int exitUnreadableInput = 3;
constexpr int exitOutputLost = 4;
constexpr int exitStrictWarnings = 5;
// The tool ran out of memory (an input too large for the memory the process
// may use); what ran before may have run, the rest did not.
constexpr int exitOutOfMemory = 6;

int exitStatusFor(unsigned long libraryStatus);

// The stderr line for a nonzero library status: the command, the number and
// its name.
std::string describeFailure(Command command, unsigned long libraryStatus);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_EXITSTATUS_H
