// The most each input may hold, and how a size is written for people.
//
// More than the maximum is refused while it is read. A declaration (--file,
// --records) may be as large as the library takes without trouble; a
// password is short, and a longer one is a file given by mistake. (An
// argument is bounded by the system's own limit on arguments.) The help
// text, the messages and the tests take the figures from here.
#ifndef CVCLIENTCFG_TOOL_INPUTLIMITS_H
#define CVCLIENTCFG_TOOL_INPUTLIMITS_H

#include <cstddef>
#include <string>

namespace cvclientcfg::tool {

constexpr std::size_t maximumDeclarationBytes = std::size_t{256} << 20;
constexpr std::size_t maximumPasswordBytes = std::size_t{64} << 10;

// "256 MiB", "64 KiB", or "100 bytes" where no larger unit divides it.
std::string sizeInUnits(std::size_t bytes);

// "65536 bytes (64 KiB)", as messages and the man page give a maximum.
std::string exactSize(std::size_t bytes);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_INPUTLIMITS_H
