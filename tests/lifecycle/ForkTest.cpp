// A multi-threaded host that forks while another of its threads is inside a
// call that is making a locale for the library's table. The child has only
// the forking thread; its own calls, with a locale the table has not met,
// must not wait for ever for the thread that is not there.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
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
    // The caller is held inside the call; it goes on a little later, whether
    // or not the fork waits for it.
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        released = true;
    });
    const pid_t child = fork();
    if (child == 0) {
        alarm(10);  // a child that waits for ever is ended, and fails the test
        environment.set("LOCPATH", "/nonexistent/met-first-in-the-child:/usr/lib/locale");
        _exit(uidsHandedOut() ? EXIT_SUCCESS : EXIT_FAILURE);
    }
    releaser.join();
    caller.join();
    ASSERT_GT(child, 0) << "fork failed";
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EXIT_SUCCESS)
        << (WIFSIGNALED(status) ? "the child was ended by signal " + std::to_string(WTERMSIG(status))
                                : "the child's call failed");
    EXPECT_TRUE(callerRight);
}

}  // namespace
}  // namespace cvclientcfg::test
