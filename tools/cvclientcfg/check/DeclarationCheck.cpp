#include "check/DeclarationCheck.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/DeclarationRecords.h"
#include "check/KeyShapes.h"
#include "check/RecordFacts.h"
#include "output/LocaleText.h"

namespace cvclientcfg::tool {
namespace {

std::string shown(std::wstring_view text) {
    return toShownText(std::wstring(text));
}

std::string quoted(const std::wstring& key) {
    return "'" + toShownText(key) + "'";
}

std::string notShown(Hidden hidden) {
    switch (hidden) {
        case Hidden::mistypedPassword:
            return "(not shown: it may hold a password)";
        case Hidden::noEquals:
            return "(not shown: no \"=\")";
        case Hidden::followsPassword:
            return "(not shown: it follows a password record)";
        case Hidden::no:
            break;
    }
    return "";
}

std::string recordName(const Warning& warning) {
    std::string name = "record " + std::to_string(warning.position);
    if (warning.hidden == Hidden::noEquals) {
        return name;
    }
    return name + " " + (warning.hidden == Hidden::no ? "(key " + quoted(warning.key) + ")" : notShown(warning.hidden));
}

Warning emptyDeclarationWarning() {
    Warning warning;
    warning.kind = WarningKind::emptyDeclaration;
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
        case WarningKind::mistypedPassword:
            return "mistyped_password";
    }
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
        case WarningKind::mistypedPassword:
            line +=
                " looks like a password record typed wrongly (it begins with CVUSER_PWD, not followed by \"=\"); "
                "it sets no password";
            break;
        case WarningKind::emptyDeclaration:
            break;
    }
    if (warning.hidden == Hidden::followsPassword) {
        line += " (a password that holds the separator is split into records)";
    }
    return line;
}

std::string Explanation::doesOf(const ExplainedRecord& record) const {
    switch (record.does) {
        case Does::changes: {
            std::string does;
            for (const std::string& change : effects[record.effect].changes) {
                does += (does.empty() ? "" : ", ") + change;
            }
            return does;
        }
        case Does::overridden:
            return "nothing: overridden by record " + std::to_string(record.overriddenBy);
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

std::string Explanation::lineOf(const ExplainedRecord& record) const {
    std::string line = "record " + std::to_string(record.position) + ": ";
    if (record.hidden != Hidden::no) {
        line += notShown(record.hidden);
    } else {
        line += shown(keyOf(record)) + "=" + (record.valueShown ? shown(valueOf(record)) : std::string("***"));
    }
    return line + ": " + doesOf(record);
}

DeclarationReport checkDeclaration(std::wstring declaration, bool explain) {
    LinkedLibrary library;
    return checkDeclaration(std::move(declaration), explain, library);
}

DeclarationReport checkDeclaration(std::wstring declaration, bool explain, DeclaringLibrary& library) {
    DeclarationReport report;
    const RecordFacts facts = learnFacts(declaration, library);
    if (facts.records.empty()) {
        report.warnings.push_back(emptyDeclarationWarning());
        return report;
    }
    // Reserved exactly: a long declaration can warn about every record.
    std::size_t warned = 0;
    for (std::size_t index = 0; index < facts.records.size(); ++index) {
        const Effect& effect = facts.effectOf(index);
        warned += !facts.records[index].hasEquals || !effect.any() || facts.overriddenBy[index] != 0 ||
                  (effect.setsPassword && facts.records[index].valueLength == 0);
    }
    report.warnings.reserve(warned);
    std::vector<ExplainedRecord>& explained = report.explanation.records;
    if (explain) {
        explained.reserve(facts.records.size());
    }
    // After a password record, typed rightly or not.
    bool afterPassword = false;
    for (std::size_t index = 0; index < facts.records.size(); ++index) {
        const RecordSpan& record = facts.records[index];
        const Effect& effect = facts.effectOf(index);
        const std::wstring_view key = record.key(declaration);
        Warning warning;
        warning.position = index + 1;
        ExplainedRecord entry;
        entry.position = warning.position;
        entry.record = record;
        entry.effect = facts.effect[index];
        const bool known = record.hasEquals && facts.known[index];
        const bool mistyped = isMistypedPassword(record, declaration);
        if (mistyped) {
            warning.hidden = Hidden::mistypedPassword;
        } else if (!record.hasEquals) {
            warning.hidden = Hidden::noEquals;
        } else if (afterPassword && !known) {
            // A key that no value makes do anything, after a password
            // record, may be the password's tail.
            warning.hidden = Hidden::followsPassword;
        }
        entry.hidden = warning.hidden;
        if (warning.hidden == Hidden::no) {
            warning.key = key;
        }
        bool warned = true;
        if (mistyped && !effect.any()) {
            warning.kind = WarningKind::mistypedPassword;
            entry.does = Does::mistypedPassword;
        } else if (!record.hasEquals) {
            warning.kind = WarningKind::noEquals;
            entry.does = Does::passedOver;
        } else if (!effect.any()) {
            warning.kind = known ? WarningKind::noEffect
                                 : (hasBlanksAround(key) ? WarningKind::blanksAroundKey : WarningKind::unknownKey);
            // A value is shown only under a key the library knows: under
            // any other it may be a password given with a mistyped key. After
            // the password record, a value that does nothing may be the tail
            // of a password that holds the separator.
            entry.valueShown = known && !afterPassword;
            entry.does = known ? Does::valueWithoutEffect : Does::unknownKey;
        } else {
            warned = false;
            entry.valueShown = !effect.setsPassword;
            entry.does = Does::changes;
            const std::size_t later = facts.overriddenBy[index];
            if (later != 0) {
                warned = true;
                warning.kind = WarningKind::overridden;
                warning.overriddenBy = later;
                entry.does = Does::overridden;
                entry.overriddenBy = later;
            } else if (effect.setsPassword && record.value(declaration).empty()) {
                // Most often a variable that came out empty: the record is
                // applied, but said.
                warned = true;
                warning.kind = WarningKind::emptyPassword;
            }
        }
        if (effect.setsPassword || mistyped) {
            afterPassword = true;
        }
        if (explain) {
            explained.push_back(entry);
        }
        if (warned) {
            report.warnings.push_back(std::move(warning));
        }
    }
    if (explain) {
        report.explanation.effects = facts.effects;
        report.explanation.declaration = std::move(declaration);
    }
    return report;
}

}  // namespace cvclientcfg::tool
