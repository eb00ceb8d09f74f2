// A multi-threaded host that forks while another of its threads is inside a
// call that is making a locale for the library's table. The child has only
// the forking thread; its own calls, with a locale the table has not met,
// must not wait for ever for the thread that is not there.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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

// The state letter of a thread of this process ('R' running, 'S' asleep
// in the kernel, ...), or '?'. Read without allocating, as the thread read
// may be the one that holds the allocator's lock.
char threadState(pid_t thread) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(thread));
    struct Descriptor {
        int number;
        ~Descriptor() {
            if (number >= 0) {
                close(number);
            }
        }
    } stat{open(path, O_RDONLY | O_CLOEXEC)};
    char line[512];
    const ssize_t got = stat.number < 0 ? -1 : read(stat.number, line, sizeof line - 1);
    if (got <= 0) {
        return '?';
    }
    line[got] = '\0';
    // The state follows the name in parentheses, which may itself hold some.
    const char* nameEnd = std::strrchr(line, ')');
    return nameEnd != nullptr && nameEnd[1] == ' ' ? nameEnd[2] : '?';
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
        alarm(10);  // a child that waits for ever is ended, and fails the test
        environment.set("LOCPATH", "/nonexistent/met-first-in-the-child:/usr/lib/locale");
        const char right = uidsHandedOut() ? 'y' : 'n';
        _exit(write(verdict[1], &right, 1) == 1 ? EXIT_SUCCESS : EXIT_FAILURE);
    }
    forked = true;
    close(verdict[1]);
    releaser.join();
    caller.join();
    ASSERT_GT(child, 0) << "fork failed";
    char right = '\0';
    const ssize_t got = read(verdict[0], &right, 1);
    close(verdict[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(got == 1 && right == 'y')
        << (WIFSIGNALED(status) ? "the child was ended by signal " + std::to_string(WTERMSIG(status))
                                : std::string("the child's call failed"));
    EXPECT_TRUE(callerRight);
}

}  // namespace
}  // namespace cvclientcfg::test
