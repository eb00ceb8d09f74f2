// Descriptors 0, 1 and 2 held open from the start.
//
// A program started with one of them closed (by a daemon, from cron, with
// ">&-") hands that number to the next file it opens: the file the library
// writes would then receive the tool's output, or a password file would be
// read as standard input. So, as OpenSSH does, the tool first opens
// /dev/null on each closed one, before anything else opens a file. It opens
// it the other way round (standard input for writing only, the outputs for
// reading only), so that reading or writing it still fails as on a closed
// descriptor: a lost output stays a failure (exit status 4) and a missing
// input stays unreadable, never an empty one.
#ifndef CVCLIENTCFG_TOOL_STANDARDDESCRIPTORS_H
#define CVCLIENTCFG_TOOL_STANDARDDESCRIPTORS_H

namespace cvclientcfg::tool {

// False when /dev/null cannot be opened in the place of a closed one.
bool holdStandardDescriptorsOpen();

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_STANDARDDESCRIPTORS_H
