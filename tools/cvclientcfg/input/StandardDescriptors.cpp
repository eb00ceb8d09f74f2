/*
 * Checks the three descriptors in rising order and fills the closed ones; a failure ends the walk,
 * and those already filled stay open.
 */
#include "input/StandardDescriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace cvclientcfg::tool {

bool holdStandardDescriptorsOpen() {
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        // F_GETFD changes nothing, and only EBADF means closed.
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free number: this one, since those below are open by now.
        const int opened = open("/dev/null", descriptor == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (opened < 0) {
            return false;
        }
        // On another number, dup2 copies it into place and the spare is closed even if that
        // failed.
        if (opened != descriptor) {
            const bool moved = dup2(opened, descriptor) == descriptor;
            close(opened);
            if (!moved) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace cvclientcfg::tool
