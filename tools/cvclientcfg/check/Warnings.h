// The warnings the tool gives, in one home: every kind with its name in JSON
// and its text (one table, warningKinds), and the one shape of a warning,
// whether it is about a record (the check's) or about how the input was
// given (a password in the argument, a byte-order mark). The JSON schema's
// enum of kinds is held to the table by a test.
#ifndef CVCLIENTCFG_TOOL_WARNINGS_H
#define CVCLIENTCFG_TOOL_WARNINGS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cvclientcfg::tool {

enum class WarningKind : std::uint8_t {
    unknownKey,
    noEffect,
    noEquals,
    overridden,
    blanksAroundKey,
    passwordInArgument,
    byteOrderMark,
    emptyDeclaration,
    emptyPassword,
    mistypedPassword
};

struct WarningKindEntry {
    WarningKind kind;
    // Its stable name in JSON.
    const char* name;
    // What the line says after "cvclientcfg: warning: " and the record's
    // name (for a warning about the whole input: after nothing, or after the
    // input's name); "{record}" stands for the record that overrides,
    // "{read as}" for how the library reads a byte-order mark.
    const char* text;
};

// In the order of the kind's values, which is the schema's order.
extern const WarningKindEntry warningKinds[];
extern const std::size_t warningKindCount;

const char* kindName(WarningKind kind);

// Why a record is not shown; the reasons in the order they are given.
enum class Hidden : std::uint8_t { no, mistypedPassword, noEquals, followsPassword };

struct Warning {
    // 1-based among the declaration's records (empty records are none); 0
    // for a warning about the whole input.
    std::size_t position = 0;
    WarningKind kind = WarningKind::unknownKey;
    // Empty when not shown; into the checked declaration, or a key of the
    // tool's own.
    std::wstring_view key;
    Hidden hidden = Hidden::no;
    // For overridden: the record that wins.
    std::size_t overriddenBy = 0;
    // For byteOrderMark: the input's name, and how the library reads the
    // mark there.
    std::string input;
    const char* readAs = "";
};

// What stands in a record's place when it is not shown: "(not shown: no
// \"=\")"; empty for Hidden::no.
std::string notShown(Hidden hidden);

// One line for standard error, without its line end.
std::string warningLine(const Warning& warning);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_WARNINGS_H
