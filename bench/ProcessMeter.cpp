// Runs one program and reports what it cost: "SECONDS PEAK_KIB EXIT" on
// standard output (the program's own output goes to /dev/null). Run:
// cvclientcfg_bench_meter PROGRAM [ARGUMENT...].
//
// The peak resident memory of a child counts the memory of the process it
// was forked from (the kernel keeps the old image's high-water mark across
// exec), so the suite, which holds large declarations, does not fork the
// programs it compares itself: this small program does, for each of them
// alike.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: cvclientcfg_bench_meter PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    if (child < 0) {
        std::perror("cvclientcfg_bench_meter: fork");
        return 2;
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        std::perror("cvclientcfg_bench_meter: wait4");
        return 2;
    }
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double seconds =
        static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
    std::printf("%.9f %ld %d\n", seconds, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}
