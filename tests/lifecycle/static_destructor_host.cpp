// A C++ host whose static objects call the library as they are destroyed
// during exit(): one constructed before main, one constructed after the
// library's first call.
#include <cstdlib>

#include "host_probe.h"

namespace {

class ProbeWhenDestroyed {
public:
    ProbeWhenDestroyed(const char* where, bool last) : where_(where), last_(last) {}
    ~ProbeWhenDestroyed() {
        host_probe(where_);
        if (last_) {
            host_probe_conclude();
        }
    }
    ProbeWhenDestroyed(const ProbeWhenDestroyed&) = delete;
    ProbeWhenDestroyed& operator=(const ProbeWhenDestroyed&) = delete;

private:
    const char* where_;
    bool last_;
};

const ProbeWhenDestroyed constructedBeforeMain("static object constructed before main", true);

}  // namespace

int main(int argc, char** argv) {
    const int environment = host_set_environment(argc > 1 ? argv[1] : "utf8");
    if (environment != 0) {
        return environment;
    }
    host_probe("main");
    static const ProbeWhenDestroyed constructedAfterTheFirstCall("function-local static constructed after the first call",
                                                                 false);
    return host_probe_failures() == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
