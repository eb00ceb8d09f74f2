// Standard output as installer scripts rely on it: what the tool printed must
// have arrived, or the tool fails.
#ifndef CVCLIENTCFG_TOOL_STANDARDOUTPUT_H
#define CVCLIENTCFG_TOOL_STANDARDOUTPUT_H

#include <cstdio>
#include <string>

namespace cvclientcfg::tool {

// Flushes and closes the stream. Returns false, with the reason in *reason,
// when anything written to it was lost: a write or flush error (a full disk),
// or a failing close. Closing a stream whose descriptor was never open fails
// with EBADF; that counts only when something was to be written to it.
bool closeOutput(std::FILE* stream, std::string* reason);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_STANDARDOUTPUT_H
