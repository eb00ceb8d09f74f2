/*
 * Cuts a text at each "\n" in a single pass, so an empty line stays in the list as an empty
 * string.
 */
#include "input/TextLines.h"

#include <cstddef>

namespace cvclientcfg::tool {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // Taken before end steps back over a CR: for "a\r\nb", next is 3 and end becomes 1.
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) {
            end = text.size();
        } else if (end > start && text[end - 1] == '\r') {
            --end;
        }
        lines.push_back(text.substr(start, end - start));
        start = next;
    }
    return lines;
}

}  // namespace cvclientcfg::tool
