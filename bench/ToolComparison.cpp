/*
 * Measures whole child processes on generated declaration files and feeds the results to Google
 * Benchmark as manual times. takeToolSizes fills the list of sizes, so it has to run before
 * registerToolComparison, which writes one file per size and kind and registers one benchmark per
 * process on it. When a benchmark runs, runWhole turns its process into a command line, and
 * runProcess starts that under the meter and parses the report sent back through a pipe. The files
 * live in a temporary folder owned by a function-local static, so they outlast registration and
 * remain until exit.
 */
#include "ToolComparison.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Declarations.h"

extern char** environ;

namespace cvclientcfg_bench {
namespace {

// Empty until takeToolSizes fills it; registering before that would add no benchmarks and write no
// files.
std::vector<DeclarationSize>& chosenSizes() {
    static std::vector<DeclarationSize> sizes;
    return sizes;
}

// The folder of the declaration files, removed with them at exit.
class Files {
public:
    Files() {
        std::string pattern = "/tmp/cvclientcfg-bench-XXXXXX";
        // mkdtemp overwrites the X's in place, hence the writable buffer. If it fails, folder_
        // stays empty, which makes write() return an empty path and the destructor leave the
        // folder step out.
        if (mkdtemp(pattern.data()) != nullptr) {
            folder_ = pattern;
        }
    }
    ~Files() {
        // The files go first because rmdir removes only an empty folder.
        for (const std::string& path : paths_) {
            std::remove(path.c_str());
        }
        if (!folder_.empty()) {
            rmdir(folder_.c_str());
        }
    }
    // A copy would delete the same files and folder when destroyed, while the other object still
    // refers to them.
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;

    // The path of a new file holding `text`; empty when it cannot be written.
    std::string write(const std::string& name, const std::string& text) {
        if (folder_.empty()) {
            return {};
        }
        const std::string path = folder_ + "/" + name;
        std::ofstream file(path, std::ios::binary);
        file << text;
        // Closing before the stream is tested lets a failure to flush the last bytes count as a
        // failed write. The path is recorded either way, so a partly written file is also removed.
        file.close();
        paths_.push_back(path);
        return file ? path : std::string();
    }

private:
    std::string folder_;
    std::vector<std::string> paths_;
};

Files& files() {
    static Files folder;
    return folder;
}

// The figures mean something only when `ran` is true: a rejected report may already have filled
// some of them.
struct Outcome {
    bool ran = false;
    double seconds = 0;
    long peakKiB = 0;
};

// Runs the program through the meter (ProcessMeter.cpp) and reads back what
// it cost.
Outcome runProcess(const std::vector<std::string>& arguments) {
    // The pointers borrow the strings in `arguments`, which must stay unchanged until the spawn.
    // The meter comes first and receives the measured command as its own arguments.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(CVCLIENTCFG_BENCH_METER));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    }
    argv.push_back(nullptr);
    Outcome outcome;
    int channel[2];
    if (pipe(channel) != 0) {
        return outcome;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The meter's standard output becomes the pipe's write end, which is where its report is read
    // from.
    posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, channel[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its own write end, or the read loop below would never see end of
    // file.
    close(channel[1]);
    std::string report;
    char chunk[256];
    // Reads until end of file or an error before waiting, so the child cannot block on a full pipe
    // while the parent waits for it. After a failed spawn nothing is read.
    for (ssize_t count = 0; spawned == 0 && (count = read(channel[0], chunk, sizeof chunk)) > 0;) {
        report.append(chunk, static_cast<std::size_t>(count));
    }
    close(channel[0]);
    int status = 0;
    // The order matters: pid is waited for only if the spawn succeeded. The status checked here is
    // the meter's own.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return outcome;
    }
    int exitStatus = -1;
    // A report of "0.125 20480 0" gives 0.125 seconds, 20480 KiB and a successful run. Fewer than
    // three numbers, or a nonzero third one, leaves `ran` false.
    if (std::sscanf(report.c_str(), "%lf %ld %d", &outcome.seconds, &outcome.peakKiB, &exitStatus) == 3) {
        outcome.ran = exitStatus == 0;
    }
    return outcome;
}

std::vector<std::string> commandOf(Process process, const std::string& path) {
    switch (process) {
    case Process::library:
        return {CVCLIENTCFG_BENCH_HOST, path};
    case Process::toolConfigure:
        return {CVCLIENTCFG_BENCH_TOOL, "configure", "--file", path};
    case Process::toolCheck:
        return {CVCLIENTCFG_BENCH_TOOL, "check", "--file", path};
    case Process::toolJsonConfigure:
        return {CVCLIENTCFG_BENCH_TOOL, "--json", "configure", "--file", path};
    case Process::toolJsonCheck:
        return {CVCLIENTCFG_BENCH_TOOL, "--json", "check", "--file", path};
    }
    return {};
}

std::string declarationOf(DeclarationKind kind, std::size_t bytes) {
    switch (kind) {
    case DeclarationKind::distinctKeys:
        return declarationOfSize(bytes);
    case DeclarationKind::repeatedKeys:
        return repeatedDeclarationOfSize(bytes);
    case DeclarationKind::oneKey:
        return sameRecordDeclarationOfSize(bytes, "K=");
    case DeclarationKind::oneRecord:
        return oneRecordDeclarationOfSize(bytes);
    case DeclarationKind::withoutEquals:
        return sameRecordDeclarationOfSize(bytes, "JUNK");
    }
    return {};
}

// The loop's own clock would include spawning and reading the pipe, so each iteration hands over
// the meter's seconds instead. The first failed process ends the benchmark with an error, and no
// peak counter is set.
void runWhole(benchmark::State& state, Process process, const std::string& path) {
    if (path.empty()) {
        state.SkipWithError("the declaration file cannot be written");
        return;
    }
    const std::vector<std::string> command = commandOf(process, path);
    long peakKiB = 0;
    for (auto _ : state) {
        const Outcome outcome = runProcess(command);
        if (!outcome.ran) {
            state.SkipWithError(("the process failed: " + command[0]).c_str());
            return;
        }
        state.SetIterationTime(outcome.seconds);
        // Keeps the largest peak over the iterations, not the last or the average.
        peakKiB = std::max(peakKiB, outcome.peakKiB);
    }
    state.counters["peak_KiB"] = static_cast<double>(peakKiB);
}

}  // namespace

const DeclarationKind declarationKinds[5] = {DeclarationKind::distinctKeys, DeclarationKind::repeatedKeys,
                                             DeclarationKind::oneKey, DeclarationKind::oneRecord,
                                             DeclarationKind::withoutEquals};
const Process processes[5] = {Process::library, Process::toolConfigure, Process::toolCheck, Process::toolJsonConfigure,
                              Process::toolJsonCheck};
const Process toolProcesses[4] = {Process::toolConfigure, Process::toolCheck, Process::toolJsonConfigure,
                                  Process::toolJsonCheck};

const char* processLabel(Process process) {
    switch (process) {
    case Process::library:
        return "library";
    case Process::toolConfigure:
        return "tool configure";
    case Process::toolCheck:
        return "tool check";
    case Process::toolJsonConfigure:
        return "tool json configure";
    case Process::toolJsonCheck:
        return "tool json check";
    }
    return "";
}

const char* kindLabel(DeclarationKind kind) {
    switch (kind) {
    case DeclarationKind::distinctKeys:
        return "distinct";
    case DeclarationKind::repeatedKeys:
        return "repeated";
    case DeclarationKind::oneKey:
        return "one-key";
    case DeclarationKind::oneRecord:
        return "one-record";
    case DeclarationKind::withoutEquals:
        return "no-equals";
    }
    return "";
}

// For example "process/tool json check/1MiB/one-key". The name is also the key for finding the
// figures later, so labels must stay distinct.
std::string processName(Process process, const DeclarationSize& size, DeclarationKind kind) {
    return std::string("process/") + processLabel(process) + "/" + size.label + "/" + kindLabel(kind);
}

// Google Benchmark appends this suffix to benchmarks registered with UseManualTime, so the two
// must change together.
std::string processReportName(Process process, const DeclarationSize& size, DeclarationKind kind) {
    return processName(process, size, kind) + "/manual_time";
}

const std::vector<DeclarationSize>& toolSizes() { return chosenSizes(); }

// Compacts argv in place: kept starts at 1 to preserve the program name, and other arguments keep
// their order. If the flag is repeated, the last one wins.
bool takeToolSizes(int& argc, char** argv) {
    static const std::string flag = "--tool_sizes=";
    std::string labels = "1MiB,16MiB";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag.c_str(), flag.size()) == 0) {
            labels = argv[i] + flag.size();
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    chosenSizes().clear();
    std::size_t start = 0;
    // With "1MiB,16MiB" (length 10), start goes 0, 5, 11 and the loop ends. Because of <=, an
    // empty list or a trailing comma yields an empty label, which is looked up like any other.
    while (start <= labels.size()) {
        // Without a further comma, find returns npos, which min cuts down to the end of the
        // string.
        const std::size_t end = std::min(labels.find(',', start), labels.size());
        const std::string label = labels.substr(start, end - start);
        const auto found = std::find_if(declarationSizes().begin(), declarationSizes().end(),
                                        [&](const DeclarationSize& size) { return label == size.label; });
        if (found == declarationSizes().end()) {
            std::fprintf(stderr, "cvclientcfg_bench: --tool_sizes: no size '%s'\n", label.c_str());
            return false;
        }
        chosenSizes().push_back(*found);
        start = end + 1;
    }
    return true;
}

void registerToolComparison() {
    for (const DeclarationSize& size : toolSizes()) {
        for (const DeclarationKind kind : declarationKinds) {
            // Written once here and shared by all the processes, so they read identical bytes. The
            // kind's number keeps names apart, as in "1MiB-0" for distinctKeys. A failed write
            // passes on an empty path, which runWhole reports when the benchmark runs.
            const std::string path =
                files().write(std::string(size.label) + "-" + std::to_string(static_cast<int>(kind)),
                              declarationOf(kind, size.bytes));
            for (const Process process : processes) {
                benchmark::RegisterBenchmark(processName(process, size, kind).c_str(), runWhole, process, path)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

}  // namespace cvclientcfg_bench
