// The tool's options, in one table from which both the parser (CommandLine)
// and --help (HelpText) are made, so that the two cannot drift apart.
#ifndef CVCLIENTCFG_TOOL_OPTIONS_H
#define CVCLIENTCFG_TOOL_OPTIONS_H

#include <cstddef>

namespace cvclientcfg::tool {

enum class OptionId { file, records, passwordFile, passwordStdin, force, utf8, json, strict, explain, help, version };

struct OptionSpec {
    OptionId id;
    // Without its leading "--".
    const char* name;
    // The short form, or '\0'.
    char shortName;
    bool takesFile;
    // The most the option's input may hold (InputLimits.h), or 0.
    std::size_t maximumBytes;
    // For --help: one or more lines, each ended by "\n"; "{maximum}" stands
    // for maximumBytes, so that the help cannot give another figure.
    const char* help;
};

extern const OptionSpec optionTable[];
extern const std::size_t optionCount;

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_OPTIONS_H
