// The tool beside the library, as whole processes on the same declaration
// file: a host that reads the file and calls configureClient once
// (LibraryHost.cpp), and the tool's configure and check, with and without
// --json. Each figure is the wall time of one process, with its peak
// resident memory as the counter "peak_KiB".
#ifndef CVCLIENTCFG_BENCH_TOOLCOMPARISON_H
#define CVCLIENTCFG_BENCH_TOOLCOMPARISON_H

#include <string>
#include <vector>

#include "CallBenchmarks.h"

namespace cvclientcfg_bench {

// The declarations compared, each a shape that costs the tool in its own
// way: one in four records the library's, the others of distinct unknown
// keys; a few records, all the library's but one, repeated; one unknown key
// again and again ("K="); one long record; records without "=".
enum class DeclarationKind { distinctKeys, repeatedKeys, oneKey, oneRecord, withoutEquals };
extern const DeclarationKind declarationKinds[5];

enum class Process { library, toolConfigure, toolCheck, toolJsonConfigure, toolJsonCheck };
extern const Process processes[5];
// The tool's processes alone.
extern const Process toolProcesses[4];

const char* kindLabel(DeclarationKind kind);
const char* processLabel(Process process);
std::string processName(Process process, const DeclarationSize& size, DeclarationKind kind);
// The name its figures are reported under (timed by the meter).
std::string processReportName(Process process, const DeclarationSize& size, DeclarationKind kind);

// The sizes compared; --tool_sizes=LABEL,... chooses among
// declarationSizes() (default 1MiB,16MiB).
const std::vector<DeclarationSize>& toolSizes();

// Takes --tool_sizes out of the arguments; false (with a line on standard
// error) when it names a size that does not exist.
bool takeToolSizes(int& argc, char** argv);

// Writes the declaration files and registers the benchmarks; the files are
// removed at exit.
void registerToolComparison();

}  // namespace cvclientcfg_bench

#endif  // CVCLIENTCFG_BENCH_TOOLCOMPARISON_H
