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
#include "check/KeyShapes.h"
#include "check/RecordEffects.h"
#include "check/RecordFacts.h"
#include "check/Warnings.h"

namespace cvclientcfg::tool {

// What a record does, in the explanation's words.
enum class Does : std::uint8_t {
    changes,  // the changes of its effect
    overridden,
    valueWithoutEffect,
    unknownKey,
    passedOver,
    mistypedPassword
};

// What the check found about one record: what it does, for people
// (--explain) and for programs (JSON), and whether it warns. Made afresh as
// the records are walked, never kept: it points into its report's
// declaration and effects instead of holding texts.
struct CheckedRecord {
    // 1-based, as in warnings.
    std::size_t position = 0;
    RecordSpan record;
    Hidden hidden = Hidden::no;
    // Whether the value is shown when the record is; when not, it is
    // written "***".
    bool valueShown = false;
    Does does = Does::changes;
    // For changes: into the report's effects.
    std::uint32_t effect = 0;
    // For overridden: the record that wins.
    std::size_t overriddenBy = 0;
    // Whether it is the password, or the password typed wrongly.
    PasswordKey password = PasswordKey::other;
    bool warns = false;
    // When it warns.
    WarningKind kind = WarningKind::unknownKey;
};

// The checked declaration (one wide copy, which everything the report says
// points into), what the library does with its records, and how many
// warnings they give. A long declaration has millions of records: a
// warning or an explanation entry is made from these as it is written,
// which takes memory for one at a time.
class DeclarationReport {
public:
    DeclarationReport(std::wstring declaration, RecordFacts facts);

    // Every record in order, with what the check found.
    class Walk {
    public:
        explicit Walk(const DeclarationReport& report);
        bool next();
        const CheckedRecord& record() const { return checked_; }

    private:
        const DeclarationReport& report_;
        RecordWalk records_;
        // After a password record, typed rightly or not.
        bool afterPassword_ = false;
        CheckedRecord checked_;
    };

    // The warnings in order, to `visit` (which returns whether to go on).
    template <typename Visit>
    void forEachWarning(Visit visit) const;
    std::size_t warningCount() const { return warningCount_; }

    std::wstring_view declaration() const { return declaration_; }
    // The wide text, for the library's dry run when the report is no longer
    // needed; nothing may be walked after.
    std::wstring releaseText() { return std::move(declaration_); }
    const std::vector<Effect>& effects() const { return facts_.effects; }
    // Exact; meaningful when the record is shown.
    std::wstring_view keyOf(const CheckedRecord& record) const { return record.record.key(declaration_); }
    std::wstring_view valueOf(const CheckedRecord& record) const { return record.record.value(declaration_); }
    Warning warningOf(const CheckedRecord& record) const;
    // "sets the account's user name", "nothing: overridden by record 4".
    std::string doesOf(const CheckedRecord& record) const;
    // The line of --explain, without its line end: "record 1: KEY=value:
    // what it does", the key and the value escaped (toShownText), a value
    // not shown as "***", a record not shown as why.
    std::string lineOf(const CheckedRecord& record) const;

private:
    std::wstring declaration_;
    RecordFacts facts_;
    std::size_t warningCount_ = 0;
};

// The warning of a declaration without records.
Warning emptyDeclarationWarning();

template <typename Visit>
void DeclarationReport::forEachWarning(Visit visit) const {
    if (facts_.records.count == 0) {
        visit(emptyDeclarationWarning());
        return;
    }
    for (Walk walk(*this); walk.next();) {
        if (walk.record().warns && !visit(warningOf(walk.record()))) {
            return;
        }
    }
}

// The declaration as prepared (PreparedDeclaration.h): its wide text and its
// records, split once; the report keeps both.
DeclarationReport checkDeclaration(std::wstring declaration, DeclarationRecords records);
// The same of a declaration not split yet; learning from `library` instead
// of the library the tool runs.
DeclarationReport checkDeclaration(std::wstring declaration);
DeclarationReport checkDeclaration(std::wstring declaration, DeclaringLibrary& library);

// What a record does, in words: for changes none (changesOf says them),
// for overridden the words before the record that wins.
const char* doesWords(Does does);
// The changes of an effect, for people: "sets the force flag, enables ...".
std::string changesOf(const Effect& effect);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_DECLARATIONCHECK_H
