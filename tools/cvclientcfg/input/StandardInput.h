// Which inputs of a run are standard input.
//
// Standard input can be read once: two inputs that both read it would each
// get part of it (a password would become a declaration, or the reverse), so
// at most one input may name it, under whatever name: "-", --password-stdin,
// one of the names the system gives it, or a file that is the very file
// standard input reads (the same device and inode).
#ifndef CVCLIENTCFG_TOOL_STANDARDINPUT_H
#define CVCLIENTCFG_TOOL_STANDARDINPUT_H

#include <string_view>

namespace cvclientcfg::tool {

// Whether a path given for an input reads standard input. Looks at the file
// (stat) without opening or reading it.
bool namesStandardInput(std::string_view path);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_STANDARDINPUT_H
