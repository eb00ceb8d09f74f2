// The tool beside the library, as whole processes on the same declaration
// file: a host that reads the file and calls configureClient once
// (LibraryHost.cpp), and the tool's configure and check. Each figure is the
// wall time of one process, with its peak resident memory as the counter
// "peak_KiB".
#ifndef CVCLIENTCFG_BENCH_TOOLCOMPARISON_H
#define CVCLIENTCFG_BENCH_TOOLCOMPARISON_H

#include <string>
#include <vector>

#include "CallBenchmarks.h"

namespace cvclientcfg_bench {

// The declarations compared: one in four records the library's, the others
// of distinct unknown keys; or a few records, all the library's but one,
// repeated.
enum class DeclarationKind { distinctKeys, repeatedKeys };

enum class Process { library, toolConfigure, toolCheck };

const char* kindLabel(DeclarationKind kind);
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
