/*
 * Turns the facts learned about a declaration into warnings and, when asked, one explanation line
 * per record. The facts are gathered first for the whole declaration, then one pass in record
 * order chooses each warning's kind and decides how much of the record may be shown. That pass
 * remembers whether a password record has gone by, because the records after it may be pieces of
 * the password. The results are returned, not printed; warningLine makes the text of a warning
 * from its fields alone.
 */
#include "DeclarationCheck.h"

#include <cwctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DeclarationRecords.h"
#include "LocaleText.h"
#include "RecordFacts.h"

namespace cvclientcfg::tool {
namespace {

// The index must be within the text; hasBlanksAround rules out the empty key first.
bool blankAt(std::wstring_view text, std::size_t index) {
    return std::iswspace(static_cast<wint_t>(text[index])) != 0;
}

// Only the two ends count: " ABC" and "ABC " qualify, "A BC" does not.
bool hasBlanksAround(std::wstring_view key) {
    return !key.empty() && (blankAt(key, 0) || blankAt(key, key.size() - 1));
}

std::string shown(std::wstring_view text) {
    return toShownText(std::wstring(text));
}

std::string quoted(const std::wstring& key) {
    return "'" + toShownText(key) + "'";
}

// Gives "record 3 (key 'ABC')" when the key may be shown. A record without "=" has no key to name,
// so its number must do.
std::string recordName(const Warning& warning) {
    std::string name = "record " + std::to_string(warning.position);
    if (warning.kind == WarningKind::noEquals) {
        return name;
    }
    return name +
           (warning.keyShown ? " (key " + quoted(warning.key) + ")" : " (not shown: it follows the password record)");
}

// There is no record to point at, so position is not set; warningLine returns before it would use
// it.
Warning emptyDeclarationWarning() {
    Warning warning;
    warning.kind = WarningKind::emptyDeclaration;
    warning.keyShown = false;
    return warning;
}

}  // namespace

const char* kindName(WarningKind kind) {
    switch (kind) {
        case WarningKind::unknownKey:
            return "unknown_key";
        case WarningKind::noEffect:
            return "no_effect";
        case WarningKind::noEquals:
            return "no_equals";
        case WarningKind::overridden:
            return "overridden";
        case WarningKind::blanksAroundKey:
            return "blanks_around_key";
        case WarningKind::emptyDeclaration:
            return "empty_declaration";
        case WarningKind::emptyPassword:
            return "empty_password";
    }
    // Reached only by a value outside the enumerators.
    return "unknown_key";
}

std::string warningLine(const Warning& warning) {
    if (warning.kind == WarningKind::emptyDeclaration) {
        // Most often a template or a variable that came out empty.
        return "cvclientcfg: warning: the declaration has no records; it declares nothing";
    }
    std::string line = "cvclientcfg: warning: " + recordName(warning);
    switch (warning.kind) {
        case WarningKind::unknownKey:
            line += ": no setting and no agent takes this key; the record does nothing";
            break;
        case WarningKind::noEffect:
            line += ": the key is known but this value does nothing";
            break;
        case WarningKind::noEquals:
            line += " has no \"=\" and is passed over";
            break;
        case WarningKind::overridden:
            line += " is overridden by record " + std::to_string(warning.overriddenBy);
            break;
        case WarningKind::blanksAroundKey:
            line += ": blanks around the key; the record does nothing";
            break;
        case WarningKind::emptyPassword:
            line += ": the password is empty; the account is given an empty password";
            break;
        // Already answered above; the case is here so that the switch names every kind.
        case WarningKind::emptyDeclaration:
            break;
    }
    // Example: with ";" as separator, the password "a;b" leaves a record "b" of its own, and this
    // hint explains where it came from.
    if (warning.followsPassword) {
        line += " (a password that holds the separator is split into records)";
    }
    return line;
}

DeclarationReport checkDeclaration(const std::wstring& declaration, bool explain) {
    // The library object lives just for this call; the other overload lets the caller supply one.
    LinkedLibrary library;
    return checkDeclaration(declaration, explain, library);
}

DeclarationReport checkDeclaration(const std::wstring& declaration, bool explain, DeclaringLibrary& library) {
    DeclarationReport report;
    // The facts are indexed from 0 by record, while the numbers in overriddenBy count from 1, so
    // that 0 can mean "not overridden". The records are spans, read with the same declaration
    // string below.
    const RecordFacts facts = learnFacts(declaration, library);
    if (facts.records.empty()) {
        report.warnings.push_back(emptyDeclarationWarning());
        return report;
    }
    // Reserved exactly: a long declaration can warn about every record.
    std::size_t warned = 0;
    for (std::size_t index = 0; index < facts.records.size(); ++index) {
        const Effect& effect = facts.effectOf(index);
        // Mirrors the conditions under which the next loop warns, and adds at most 1 per record.
        // Change both together, or the reserved size no longer fits; the warnings themselves would
        // not change.
        warned += !facts.records[index].hasEquals || !effect.any() || facts.overriddenBy[index] != 0 ||
                  (effect.setsPassword && facts.records[index].valueLength == 0);
    }
    report.warnings.reserve(warned);
    bool afterPassword = false;
    for (std::size_t index = 0; index < facts.records.size(); ++index) {
        const RecordSpan& record = facts.records[index];
        const Effect& effect = facts.effectOf(index);
        const std::wstring_view key = record.key(declaration);
        Warning warning;
        warning.position = index + 1;
        std::string shownRecord;
        std::string does;
        // A key that no value makes do anything, after the password record,
        // may be the password's tail.
        const bool known = record.hasEquals && facts.known[index];
        // A known key is shown even after the password record, and an unknown one before it.
        // Example: with ";" as separator, the password "x;y=z" leaves the record "y=z", whose
        // unknown key "y" is hidden.
        const bool hidden = !record.hasEquals || (afterPassword && !known);
        warning.keyShown = !hidden;
        warning.followsPassword = afterPassword && hidden;
        if (!hidden) {
            // Stays empty for a hidden record, so the withheld text does not travel in the
            // warning.
            warning.key = key;
        }
        // The first two branches warn in every case; the third clears this and sets it again where
        // needed.
        bool warned = true;
        if (!record.hasEquals) {
            warning.kind = WarningKind::noEquals;
            if (explain) {
                shownRecord = "(not shown: no \"=\")";
                does = "nothing: passed over";
            }
        } else if (!effect.any()) {
            // Known is asked first, so blanks are blamed only for a key that no value makes work.
            warning.kind = known ? WarningKind::noEffect
                                 : (hasBlanksAround(key) ? WarningKind::blanksAroundKey : WarningKind::unknownKey);
            // A value is shown only under a key the library knows: under
            // any other it may be a password given with a mistyped key. After
            // the password record, a value that does nothing may be the tail
            // of a password that holds the separator.
            if (explain) {
                const bool valueShown = known && !afterPassword;
                shownRecord = hidden ? "(not shown: it follows the password record)"
                                     : shown(key) + (valueShown ? "=" + shown(record.value(declaration)) : "=***");
                does = known ? "nothing: this value has no effect" : "nothing: no setting and no agent takes this key";
            }
        } else {
            warned = false;
            if (explain) {
                // The password is masked even when a later record overrides it.
                shownRecord = shown(key) + "=" + (effect.setsPassword ? "***" : shown(record.value(declaration)));
            }
            const std::size_t later = facts.overriddenBy[index];
            if (later != 0) {
                warned = true;
                // An overridden password record is reported as such even if its value is empty,
                // since that empty password is not applied.
                warning.kind = WarningKind::overridden;
                warning.overriddenBy = later;
                if (explain) {
                    does = "nothing: overridden by record " + std::to_string(later);
                }
            } else {
                // Most often a variable that came out empty: the record is
                // applied, but said.
                if (effect.setsPassword && record.value(declaration).empty()) {
                    warned = true;
                    warning.kind = WarningKind::emptyPassword;
                }
                if (explain) {
                    // Joins the changes with commas: "a" and "b" give "a, b".
                    for (const std::string& change : effect.changes) {
                        does += (does.empty() ? "" : ", ") + change;
                    }
                }
            }
        }
        // Set at the end of the round, so the password record itself is not treated as following
        // one. An overridden password counts too, as its value may have been split all the same.
        if (effect.setsPassword) {
            afterPassword = true;
        }
        if (warned) {
            report.warnings.push_back(std::move(warning));
        }
        // Records without a warning get a line too, so the explanation covers the whole
        // declaration in order.
        if (explain) {
            std::string line = "record " + std::to_string(index + 1);
            line += ": ";
            line += shownRecord;
            line += ": ";
            line += does;
            report.explanation.push_back(std::move(line));
        }
    }
    return report;
}

}  // namespace cvclientcfg::tool
