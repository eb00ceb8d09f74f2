// A C++ host whose thread_local objects call the library as their threads
// end: worker threads that called the library before, a worker whose only
// call comes from its destructor, and the main thread's, destroyed during
// exit(). Each object is constructed before its thread's first call, so it
// is destroyed after anything the library could have kept per thread.
#include <cstdlib>
#include <thread>

#include "host_probe.h"

namespace {

class ProbeWhenThreadEnds {
public:
    ProbeWhenThreadEnds(const char* where, bool last) : where_(where), last_(last) {}
    ~ProbeWhenThreadEnds() {
        host_probe(where_);
        if (last_) {
            host_probe_conclude();
        }
    }
    ProbeWhenThreadEnds(const ProbeWhenThreadEnds&) = delete;
    ProbeWhenThreadEnds& operator=(const ProbeWhenThreadEnds&) = delete;

private:
    const char* where_;
    bool last_;
};

void callingWorker() {
    thread_local const ProbeWhenThreadEnds probe("thread_local destructor of a worker that called before", false);
    host_probe("worker thread");
}

void silentWorker() {
    thread_local const ProbeWhenThreadEnds probe("thread_local destructor of a worker that never called before",
                                                 false);
}

}  // namespace

int main(int argc, char** argv) {
    const int environment = host_set_environment(argc > 1 ? argv[1] : "utf8");
    if (environment != 0) {
        return environment;
    }
    thread_local const ProbeWhenThreadEnds mainThreadProbe("main thread's thread_local destructor during exit()",
                                                           true);
    host_probe("main");
    // One thread at a time: the probe's checks are not made for threads at once.
    for (int round = 0; round < 3; ++round) {
        std::thread(callingWorker).join();
        std::thread(silentWorker).join();
    }
    return host_probe_failures() == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
