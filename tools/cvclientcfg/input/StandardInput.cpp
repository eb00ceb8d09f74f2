#include "input/StandardInput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace cvclientcfg::tool {

bool namesStandardInput(std::string_view path) {
    // By name also when standard input is closed, and the name then refers
    // to nothing yet: a later open would take descriptor 0 and read it.
    for (const std::string_view name : {"-", "/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"}) {
        if (path == name) {
            return true;
        }
    }
    struct stat named {};
    struct stat input {};
    const std::string copy(path);
    return stat(copy.c_str(), &named) == 0 && fstat(STDIN_FILENO, &input) == 0 && named.st_dev == input.st_dev &&
           named.st_ino == input.st_ino;
}

}  // namespace cvclientcfg::tool
