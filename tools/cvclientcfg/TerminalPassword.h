// A password typed at a terminal (--password-stdin with standard input a
// terminal), as sudo and ssh read one: a prompt, echo off while it is typed,
// one line. The terminal's settings are restored on every way out: the
// return, an exception, and the signals that end the tool (the signal then
// ends it as it would have).
#ifndef CVCLIENTCFG_TOOL_TERMINALPASSWORD_H
#define CVCLIENTCFG_TOOL_TERMINALPASSWORD_H

#include <cstddef>
#include <string>

namespace cvclientcfg::tool {

struct TypedPassword {
    bool ok = false;
    // Without its line end.
    std::string text;
    // When not ok: why, naming no input.
    std::string error;
};

bool standardInputIsTerminal();

// Reads one line of at most maximum bytes from standard input.
TypedPassword readPasswordFromTerminal(std::size_t maximum);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_TERMINALPASSWORD_H
