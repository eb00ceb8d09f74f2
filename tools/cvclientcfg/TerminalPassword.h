// A password typed at a terminal (--password-stdin with standard input a
// terminal), as sudo and ssh read one: a prompt, echo off while it is typed,
// one line. The terminal's settings are restored on every way out: the
// return, an exception, and the signals that end the tool (the signal then
// ends it as it would have).
#ifndef CVCLIENTCFG_TOOL_TERMINALPASSWORD_H
#define CVCLIENTCFG_TOOL_TERMINALPASSWORD_H

#include <cstddef>
#include <string>

#include "Result.h"

namespace cvclientcfg::tool {

bool standardInputIsTerminal();

// Reads one line of at most maximum bytes from standard input; the password
// without its line end.
Result<std::string> readPasswordFromTerminal(std::size_t maximum);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_TERMINALPASSWORD_H
