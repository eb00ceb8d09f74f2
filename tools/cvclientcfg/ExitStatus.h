// From the library's status to the tool's exit status.
//
// Exit statuses have 8 bits, library statuses 64: passed on as they are, a
// status of 256 would exit 0. The tool therefore exits
//   0  the library's status was 0,
//   1  the library's status was anything else (the number is on stderr),
//   2  wrong usage,
//   3  the declaration file or standard input could not be read.
#ifndef CVCLIENTCFG_TOOL_EXITSTATUS_H
#define CVCLIENTCFG_TOOL_EXITSTATUS_H

#include <string>

namespace cvclientcfg::tool {

constexpr int exitSuccess = 0;
constexpr int exitLibraryFailure = 1;
constexpr int exitUsage = 2;
constexpr int exitUnreadableInput = 3;

int exitStatusFor(unsigned long libraryStatus);

// The stderr line for a nonzero library status: the command, the number and,
// for the codes this library gives, what they mean.
std::string describeFailure(const std::string& command, unsigned long libraryStatus);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_EXITSTATUS_H
