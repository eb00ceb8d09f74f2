#include "output/ShownWarnings.h"

#include <string>

namespace cvclientcfg::tool {

std::string moreWarningsLine(std::size_t more) {
    return "cvclientcfg: warning: ... and " + std::to_string(more) + " more warning" + (more == 1 ? "" : "s") +
           " (--json lists them all)";
}

}  // namespace cvclientcfg::tool
