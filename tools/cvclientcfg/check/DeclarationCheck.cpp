#include "check/DeclarationCheck.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/DeclarationRecords.h"
#include "check/KeyShapes.h"
#include "check/RecordFacts.h"
#include "text/LocaleText.h"

namespace cvclientcfg::tool {
namespace {

std::string shown(std::wstring_view text) { return toShownText(std::wstring(text)); }

}  // namespace

Warning emptyDeclarationWarning() {
    Warning warning;
    warning.kind = WarningKind::emptyDeclaration;
    return warning;
}

const char* doesWords(Does does) {
    switch (does) {
    case Does::changes:
        break;
    case Does::overridden:
        return "nothing: overridden by record ";
    case Does::valueWithoutEffect:
        return "nothing: this value has no effect";
    case Does::unknownKey:
        return "nothing: no setting and no agent takes this key";
    case Does::passedOver:
        return "nothing: passed over";
    case Does::mistypedPassword:
        return "nothing: a password record typed wrongly";
    }
    return "";
}

std::string changesOf(const Effect& effect) {
    std::string does;
    for (const std::string& change : effect.changes) {
        does += (does.empty() ? "" : ", ") + change;
    }
    return does;
}

// The two cases that need more than fixed words are the changes, looked up by the entry's effect
// index, and the overriding record's number.
std::string DeclarationReport::doesOf(const CheckedRecord& record) const {
    switch (record.does) {
    case Does::changes:
        return changesOf(effects()[record.effect]);
    case Does::overridden:
        return doesWords(record.does) + std::to_string(record.overriddenBy);
    default:
        return doesWords(record.does);
    }
}

std::string DeclarationReport::lineOf(const CheckedRecord& record) const {
    std::string line = "record " + std::to_string(record.position) + ": ";
    if (record.hidden != Hidden::no) {
        line += notShown(record.hidden);
    } else {
        line += shown(keyOf(record)) + "=" + (record.valueShown ? shown(valueOf(record)) : std::string("***"));
    }
    return line + ": " + doesOf(record);
}

// The key is set only for a record that may be shown, so a caller that prints it cannot reveal a
// hidden one. It is a view: the warning must not be used after the report's text is moved or set
// aside.
Warning DeclarationReport::warningOf(const CheckedRecord& record) const {
    Warning warning;
    warning.position = record.position;
    warning.kind = record.kind;
    warning.hidden = record.hidden;
    warning.overriddenBy = record.overriddenBy;
    if (record.hidden == Hidden::no) {
        warning.key = keyOf(record);
    }
    return warning;
}

// Keeps references to the report and its pairs, so the report must outlive the walk and stay where
// it is.
DeclarationReport::Walk::Walk(const DeclarationReport& report)
    : report_(report), records_(report.declaration_, report.facts_.records.pairs) {}

bool DeclarationReport::Walk::next() {
    if (!records_.next()) {
        return false;
    }
    const std::wstring_view declaration = report_.declaration_;
    const RecordFacts& facts = report_.facts_;
    const RecordSpan& record = records_.record();
    CheckedRecord& entry = checked_;
    entry = CheckedRecord();
    entry.position = records_.position();
    entry.record = record;
    const std::size_t pair = record.hasEquals ? records_.pair() : 0;
    entry.effect = record.hasEquals ? facts.effect[pair] : 0;
    const Effect& effect = facts.effects[entry.effect];
    const std::wstring_view key = record.key(declaration);
    const bool known = record.hasEquals && facts.known[pair];
    entry.password = passwordKeyOf(record, declaration);
    const bool mistyped = entry.password == PasswordKey::mistyped;
    if (mistyped) {
        entry.hidden = Hidden::mistypedPassword;
    } else if (!record.hasEquals) {
        entry.hidden = Hidden::noEquals;
    } else if (afterPassword_ && !known) {
        // A key that no value makes do anything, after a password
        // record, may be the password's tail.
        entry.hidden = Hidden::followsPassword;
    }
    entry.warns = true;
    if (mistyped && !effect.any()) {
        entry.kind = WarningKind::mistypedPassword;
        entry.does = Does::mistypedPassword;
    } else if (!record.hasEquals) {
        entry.kind = WarningKind::noEquals;
        entry.does = Does::passedOver;
    } else if (!effect.any()) {
        entry.kind = known ? WarningKind::noEffect
                           : (hasBlanksAround(key) ? WarningKind::blanksAroundKey : WarningKind::unknownKey);
        // A value is shown only under a key the library knows: under any
        // other it may be a password given with a mistyped key. After the
        // password record, a value that does nothing may be the tail of a
        // password that holds the separator.
        entry.valueShown = known && !afterPassword_;
        entry.does = known ? Does::valueWithoutEffect : Does::unknownKey;
    } else {
        entry.warns = false;
        entry.valueShown = !effect.setsPassword;
        entry.does = Does::changes;
        const std::size_t later = facts.overriddenBy[pair];
        if (later != 0) {
            entry.warns = true;
            entry.kind = WarningKind::overridden;
            entry.does = Does::overridden;
            entry.overriddenBy = later;
        } else if (effect.setsPassword && record.valueLength == 0) {
            // Most often a variable that came out empty: the record is
            // applied, but said.
            entry.warns = true;
            entry.kind = WarningKind::emptyPassword;
        }
    }
    if (effect.setsPassword || mistyped) {
        afterPassword_ = true;
    }
    return true;
}

DeclarationReport::DeclarationReport(std::wstring declaration, RecordFacts facts)
    : declaration_(std::move(declaration)), facts_(std::move(facts)) {
    forEachWarning([this](const Warning& /*warning*/) {
        ++warningCount_;
        return true;
    });
}

DeclarationReport checkDeclaration(std::wstring declaration, DeclarationRecords records) {
    LinkedLibrary library;
    RecordFacts facts = learnFacts(declaration, std::move(records), library);
    return {std::move(declaration), std::move(facts)};
}

DeclarationReport checkDeclaration(std::wstring declaration) {
    LinkedLibrary library;
    return checkDeclaration(std::move(declaration), library);
}

DeclarationReport checkDeclaration(std::wstring declaration, DeclaringLibrary& library) {
    RecordFacts facts = learnFacts(declaration, declarationRecordsOf(declaration), library);
    return {std::move(declaration), std::move(facts)};
}

}  // namespace cvclientcfg::tool
