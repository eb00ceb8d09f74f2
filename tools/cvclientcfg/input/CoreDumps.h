// The tool holds a password in its memory for the whole run (read from a
// file or a pipe, joined into the declaration, handed to the library), and a
// core file would keep it on disk, where a host's core collector may keep it
// for good. So, as tools that hold secrets do, the tool makes itself not
// dumpable before it reads anything: no core file is written (whatever the
// core-file limit and pattern), no other process of the same user may attach
// to it or read its memory, and its core-file limit is 0, so that no program
// it might start inherits a larger one.
#ifndef CVCLIENTCFG_TOOL_COREDUMPS_H
#define CVCLIENTCFG_TOOL_COREDUMPS_H

namespace cvclientcfg::tool {

// For the rest of the process's life; false when the system refused.
bool preventCoreDumps();

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_COREDUMPS_H
