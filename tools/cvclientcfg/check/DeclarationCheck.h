// The check of a declaration for records that do nothing: unknown keys,
// values without effect, records without "=", keys given again, blanks
// around a key, password records typed wrongly, and a declaration without
// records; and for an empty password written in the declaration, which is
// applied as it is. What each record does is learned from the library
// (RecordFacts.h); the library's own behaviour is not changed by any of it.
//
// Nothing here shows a password: the password record's value is "***", a
// record without "=" is never shown (it could be a password typed without
// its key), nor is a record that looks like a password record typed wrongly
// (its key begins with CVUSER_PWD and goes on with anything but "="), and a
// record that does nothing after either is not shown either (it may be the
// tail of a password that holds the separator).
#ifndef CVCLIENTCFG_TOOL_DECLARATIONCHECK_H
#define CVCLIENTCFG_TOOL_DECLARATIONCHECK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/DeclarationRecords.h"
#include "check/RecordEffects.h"

namespace cvclientcfg::tool {

enum class WarningKind {
    unknownKey,
    noEffect,
    noEquals,
    overridden,
    blanksAroundKey,
    emptyDeclaration,
    emptyPassword,
    mistypedPassword
};

// Why a record is not shown; the reasons in the order they are given.
enum class Hidden : std::uint8_t { no, mistypedPassword, noEquals, followsPassword };

struct Warning {
    // 1-based among the declaration's records (empty records are none); 0
    // for a warning about the whole declaration.
    std::size_t position = 0;
    WarningKind kind = WarningKind::unknownKey;
    // Empty when not shown.
    std::wstring key;
    Hidden hidden = Hidden::no;
    // For overridden: the record that wins.
    std::size_t overriddenBy = 0;
};

// What a record does, in the explanation's words.
enum class Does : std::uint8_t {
    changes,  // the changes of its effect
    overridden,
    valueWithoutEffect,
    unknownKey,
    passedOver,
    mistypedPassword
};

// What one record does, for people (--explain) and for programs (JSON). A
// long declaration has many records: each entry points into its
// Explanation's declaration and effects instead of holding texts.
struct ExplainedRecord {
    // 1-based, as in warnings.
    std::size_t position = 0;
    Hidden hidden = Hidden::no;
    // Whether the value is shown when the record is; when not, it is
    // written "***".
    bool valueShown = false;
    Does does = Does::changes;
    // For changes: into the explanation's effects.
    std::uint32_t effect = 0;
    // For overridden: the record that wins.
    std::size_t overriddenBy = 0;
    RecordSpan record;
};

struct Explanation {
    // The declaration the entries point into: one copy for all of them.
    std::wstring declaration;
    std::vector<Effect> effects;
    // One entry a record, in order.
    std::vector<ExplainedRecord> records;

    // Exact; meaningful when the record is shown.
    std::wstring_view keyOf(const ExplainedRecord& record) const { return record.record.key(declaration); }
    std::wstring_view valueOf(const ExplainedRecord& record) const { return record.record.value(declaration); }
    // "sets the account's user name", "nothing: overridden by record 4".
    std::string doesOf(const ExplainedRecord& record) const;
    // The line of --explain, without its line end: "record 1: KEY=value:
    // what it does", the key and the value escaped (toShownText), a value
    // not shown as "***", a record not shown as why.
    std::string lineOf(const ExplainedRecord& record) const;
};

struct DeclarationReport {
    std::vector<Warning> warnings;
    // When asked for: made in the same pass as the warnings. It then keeps
    // the declaration.
    Explanation explanation;
};

DeclarationReport checkDeclaration(std::wstring declaration, bool explain);
// As above, learning from `library` instead of the library the tool runs.
DeclarationReport checkDeclaration(std::wstring declaration, bool explain, DeclaringLibrary& library);

// The stable name of a kind in JSON ("unknown_key", ...).
const char* kindName(WarningKind kind);

// One line for standard error, without its line end.
std::string warningLine(const Warning& warning);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_DECLARATIONCHECK_H
