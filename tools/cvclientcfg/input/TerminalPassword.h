// A password typed at a terminal (--password-stdin with standard input a
// terminal, or a password file that is one), as readpassphrase reads one:
// echo off, then a prompt, then one line (TypedLine.h: edited by the tool,
// so that no length short of the maximum is cut).
//
// The tool takes the terminal only while it holds the foreground there:
// each time it does, it reads the settings as they are then, turns the echo
// off and checks that it is off, drops what was typed, and prompts. In the
// background it reads nothing and changes nothing: it stops, as job control
// stops a job that sets its terminal from there (SIGTTOU), and refuses
// where it cannot stop. The terminal's settings are restored on every way
// out: the return, an exception, and every signal that ends the tool, which
// then ends it as it would have. A stop (SIGTSTP, SIGTTIN, SIGTTOU) restores
// them too and stops; once the tool holds the foreground again, it takes
// the terminal again and the prompt starts again, what was typed before
// forgotten (as the terminal forgets a line on Ctrl-Z). A window resize
// leaves the line alone. Signals the tool was started ignoring stay ignored.
#ifndef CVCLIENTCFG_TOOL_TERMINALPASSWORD_H
#define CVCLIENTCFG_TOOL_TERMINALPASSWORD_H

#include <cstddef>
#include <string>

#include "input/Result.h"

namespace cvclientcfg::tool {

bool isTerminal(int descriptor);

// Reads one line of at most maximum bytes from the terminal open at
// descriptor; the password without its line end. The prompt goes to standard
// error when that is a terminal.
Result<std::string> readPasswordFromTerminal(int descriptor, std::size_t maximum);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_TERMINALPASSWORD_H
