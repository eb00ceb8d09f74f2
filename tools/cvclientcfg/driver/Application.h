// One run of the tool: the command line taken apart, the input read, the
// library called, the results written for people or as JSON, and the exit
// status chosen (ExitStatus.h).
#ifndef CVCLIENTCFG_TOOL_APPLICATION_H
#define CVCLIENTCFG_TOOL_APPLICATION_H

namespace cvclientcfg::tool {

int runApplication(int argc, const char* const* argv);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_APPLICATION_H
