// A multi-threaded host that forks while another of its threads is inside a
// call that is making a locale for the library's table. The child has only
// the forking thread; its own calls, with a locale the table has not met,
// must not wait for ever for the thread that is not there.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "TestLocales.h"
#include "cvclientcfg.h"

namespace {

// newlocale, held up in one chosen thread until released.
std::atomic<bool> holding{false};
std::atomic<bool> held{false};
std::atomic<bool> released{false};
pthread_t heldThread;

using Newlocale = locale_t (*)(int, const char*, locale_t);

}  // namespace

extern "C" locale_t newlocale(int categoryMask, const char* name, locale_t base) {
    static const auto real = reinterpret_cast<Newlocale>(dlsym(RTLD_NEXT, "newlocale"));
    if (real == nullptr) {
        std::abort();
    }
    if (holding.load() && pthread_equal(pthread_self(), heldThread) != 0) {
        held = true;
        while (!released.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return real(categoryMask, name, base);
}

namespace cvclientcfg::test {
namespace {

// A small /proc file's text into buffer, NUL-ended; false if it cannot be
// read. Without allocating: the releaser reads while the forking thread
// may hold the allocator's lock.
bool readProcFile(const char* path, char* buffer, std::size_t size) {
    struct Descriptor {
        int number;
        ~Descriptor() {
            if (number >= 0) {
                close(number);
            }
        }
    } file{open(path, O_RDONLY | O_CLOEXEC)};
    const ssize_t got = file.number < 0 ? -1 : read(file.number, buffer, size - 1);
    if (got <= 0) {
        return false;
    }
    buffer[got] = '\0';
    return true;
}

// The state letter of a stat file of /proc ('R' running, 'S' asleep in the
// kernel, ...), or '?'.
char stateIn(const char* statPath) {
    char line[512];
    if (!readProcFile(statPath, line, sizeof line)) {
        return '?';
    }
    // The state follows the name in parentheses, which may itself hold some.
    const char* nameEnd = std::strrchr(line, ')');
    return nameEnd != nullptr && nameEnd[1] == ' ' ? nameEnd[2] : '?';
}

char threadState(pid_t thread) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(thread));
    return stateIn(path);
}

// Whether a process of one thread sleeps on a futex: nothing can wake it,
// so it waits for ever for a lock. False where the kernel does not name
// what a process waits for.
bool waitsForALockForEver(pid_t process) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(process));
    if (stateIn(path) != 'S') {
        return false;
    }
    char text[4096];
    std::snprintf(path, sizeof path, "/proc/%d/wchan", static_cast<int>(process));
    if (!readProcFile(path, text, sizeof text) || std::strstr(text, "futex") == nullptr) {
        return false;
    }
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(process));
    return readProcFile(path, text, sizeof text) && std::strstr(text, "\nThreads:\t1\n") != nullptr;
}

bool uidsHandedOut() {
    char* uids = nullptr;
    const bool right = getDiscoveredUIDs(&uids) == 0 && uids != nullptr && std::strcmp(uids, "FSSTANDARD") == 0;
    releaseBuffer(&uids);
    return right;
}

TEST(ForkedHost, ChildCallsWhileAnotherThreadOfTheParentWasMakingALocale) {
    ScopedEnvironment environment;
    environment.unset("LC_ALL").unset("LC_CTYPE").set("LANG", "C.UTF-8");
    // A LOCPATH of its own makes a key that no earlier call has met.
    environment.set("LOCPATH", "/nonexistent/held-by-a-parent-thread:/usr/lib/locale");
    bool callerRight = false;
    std::thread caller([&callerRight] {
        heldThread = pthread_self();
        holding = true;
        callerRight = uidsHandedOut();
    });
    while (!held.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The caller is held inside the call until the fork is under way: until
    // the forking thread sleeps in fork(), which waits for the call to end,
    // or fork() has returned without waiting. Released any earlier, the
    // fork would find no call in progress and prove nothing.
    const pid_t forkingThread = gettid();
    std::atomic<bool> forking{false};
    std::atomic<bool> forked{false};
    std::thread releaser([&forking, &forked, forkingThread] {
        while (!forked.load() && !(forking.load() && threadState(forkingThread) == 'S')) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        released = true;
    });
    // The child's verdict comes through a pipe: a checker that ends the
    // child may change its exit status (ThreadSanitizer reports the parent's
    // threads, which the child never joins).
    int verdict[2];
    ASSERT_EQ(pipe(verdict), 0);
    forking = true;
    const pid_t child = fork();
    if (child == 0) {
        alarm(10);  // the backstop where the kernel does not say what the child waits for
        environment.set("LOCPATH", "/nonexistent/met-first-in-the-child:/usr/lib/locale");
        const char right = uidsHandedOut() ? 'y' : 'n';
        _exit(write(verdict[1], &right, 1) == 1 ? EXIT_SUCCESS : EXIT_FAILURE);
    }
    forked = true;
    close(verdict[1]);
    releaser.join();
    caller.join();
    ASSERT_GT(child, 0) << "fork failed";
    // The verdict, or a child that waits for a lock that no thread of it
    // can release, which fails the test at once.
    pollfd answer{verdict[0], POLLIN, 0};
    bool deadlocked = false;
    while (poll(&answer, 1, 10) == 0) {
        if (waitsForALockForEver(child)) {
            deadlocked = true;
            kill(child, SIGKILL);
            break;
        }
    }
    char right = '\0';
    const ssize_t got = deadlocked ? 0 : read(verdict[0], &right, 1);
    close(verdict[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(got == 1 && right == 'y')
        << (deadlocked            ? std::string("the child waits for ever for a lock its parent's other thread held")
            : WIFSIGNALED(status) ? "the child was ended by signal " + std::to_string(WTERMSIG(status))
                                  : std::string("the child's call failed"));
    EXPECT_TRUE(callerRight);
}

}  // namespace
}  // namespace cvclientcfg::test
