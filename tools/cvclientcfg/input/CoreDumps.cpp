#include "input/CoreDumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace cvclientcfg::tool {

bool preventCoreDumps() {
    const rlimit none{0, 0};
    const bool limited = setrlimit(RLIMIT_CORE, &none) == 0;
    // Also covers a core-file pattern that pipes to a collector, which the
    // limit alone does not stop.
    const bool undumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return limited && undumpable;
}

}  // namespace cvclientcfg::tool
