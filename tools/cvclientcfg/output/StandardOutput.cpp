#include "output/StandardOutput.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace cvclientcfg::tool {

bool closeOutput(std::FILE* stream, std::string* reason) {
    errno = 0;
    const bool flushFailed = std::fflush(stream) != 0;
    const int flushError = errno;
    // A write that failed before (output larger than the buffer) leaves its
    // mark on the stream, though not in errno.
    const bool earlierError = std::ferror(stream) != 0;
    errno = 0;
    const bool closeFailed = std::fclose(stream) != 0;
    const int closeError = errno;
    if (flushFailed) {
        *reason = std::strerror(flushError != 0 ? flushError : EIO);
        return false;
    }
    if (earlierError) {
        *reason = "a write failed";
        return false;
    }
    if (closeFailed && closeError != EBADF) {
        *reason = std::strerror(closeError != 0 ? closeError : EIO);
        return false;
    }
    return true;
}

}  // namespace cvclientcfg::tool
