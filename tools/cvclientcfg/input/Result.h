// What a step of the tool gives back: a value, or the one line that says why
// there is none. The one shape of every such answer in the tool (the command
// line, each input, the assembled declaration).
#ifndef CVCLIENTCFG_TOOL_RESULT_H
#define CVCLIENTCFG_TOOL_RESULT_H

#include <string>
#include <utility>

namespace cvclientcfg::tool {

template <typename T>
struct Result {
    bool ok = false;
    // Meaningful when ok; a step may leave in it what it learnt before it
    // failed (the command line's command and --json, for the usage error).
    T value{};
    // When not ok: one line, without the program's name, that shows no
    // password and no content of an input.
    std::string error;

    static Result success(T taken) {
        Result result;
        result.ok = true;
        result.value = std::move(taken);
        return result;
    }
    static Result failure(std::string why) {
        Result result;
        result.error = std::move(why);
        return result;
    }
};

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_RESULT_H
