#include "DeclarationCheck.h"

#include <cwctype>
#include <string>
#include <vector>

#include "DeclarationRecords.h"
#include "LocaleText.h"
#include "RecordEffects.h"

namespace cvclientcfg::tool {
namespace {

struct Record {
    bool hasEquals = false;
    std::wstring key;
    std::wstring value;
    std::wstring text;
    Effect effect;
};

std::vector<Record> checkedRecordsOf(const std::wstring& declaration) {
    std::vector<Record> records;
    for (const DeclaredRecord& declared : recordsOf(declaration)) {
        Record record;
        record.hasEquals = declared.hasEquals;
        record.key = declared.hasEquals ? declared.key : std::wstring();
        record.value = declared.value;
        record.text = declared.text();
        records.push_back(record);
    }
    return records;
}

bool blankAt(const std::wstring& text, std::size_t index) {
    return std::iswspace(static_cast<wint_t>(text[index])) != 0;
}

bool hasBlanksAround(const std::wstring& key) {
    return !key.empty() && (blankAt(key, 0) || blankAt(key, key.size() - 1));
}

bool keyTakesSomeValue(wchar_t separator, const Record& record) {
    for (const std::wstring& value : probeValues(record.value)) {
        if (effectOf(separator, {record.key + L"=" + value}).any()) {
            return true;
        }
    }
    return false;
}

std::string quoted(const std::wstring& key) { return "'" + toLocaleText(key) + "'"; }

std::string recordName(const Warning& warning) {
    std::string name = "record " + std::to_string(warning.position);
    if (warning.kind == WarningKind::noEquals) {
        return name;
    }
    return name + (warning.keyShown ? " (key " + quoted(warning.key) + ")" : " (not shown: it follows the password record)");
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
    }
    return "unknown_key";
}

std::string warningLine(const Warning& warning) {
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
    }
    if (warning.followsPassword) {
        line += " (a password that holds the separator is split into records)";
    }
    return line;
}

DeclarationReport checkDeclaration(const std::wstring& declaration) {
    DeclarationReport report;
    std::vector<Record> records = checkedRecordsOf(declaration);
    if (records.empty()) {
        return report;
    }
    const wchar_t separator = declaration[0];
    bool afterPassword = false;
    for (std::size_t index = 0; index < records.size(); ++index) {
        Record& record = records[index];
        Warning warning;
        warning.position = index + 1;
        std::string shown;
        std::string does;
        if (record.hasEquals) {
            record.effect = effectOf(separator, {record.text});
        }
        // A key that no value makes do anything, after the password record,
        // may be the password's tail.
        const bool known = record.hasEquals && (record.effect.any() || keyTakesSomeValue(separator, record));
        const bool hidden = !record.hasEquals || (afterPassword && !known);
        warning.keyShown = !hidden;
        warning.followsPassword = afterPassword && hidden;
        warning.key = hidden ? std::wstring() : record.key;
        bool warned = true;
        if (!record.hasEquals) {
            warning.kind = WarningKind::noEquals;
            shown = "(not shown: no \"=\")";
            does = "nothing: passed over";
        } else if (!record.effect.any()) {
            warning.kind = known ? WarningKind::noEffect
                                 : (hasBlanksAround(record.key) ? WarningKind::blanksAroundKey : WarningKind::unknownKey);
            // A value is shown only under a key the library knows: under
            // any other it may be a password given with a mistyped key.
            shown = hidden ? "(not shown: it follows the password record)"
                           : toLocaleText(record.key) + (known ? "=" + toLocaleText(record.value) : "=***");
            does = known ? "nothing: this value has no effect" : "nothing: no setting and no agent takes this key";
        } else {
            warned = false;
            shown = toLocaleText(record.key) + "=" + (record.effect.setsPassword ? "***" : toLocaleText(record.value));
            for (std::size_t later = index + 1; later < records.size(); ++later) {
                if (records[later].hasEquals && records[later].key == record.key) {
                    if (isOverriddenBy(separator, record.text, records[later].text)) {
                        warned = true;
                        warning.kind = WarningKind::overridden;
                        warning.overriddenBy = later + 1;
                        does = "nothing: overridden by record " + std::to_string(later + 1);
                    }
                    break;
                }
            }
            if (!warned) {
                for (const std::string& change : record.effect.changes) {
                    does += (does.empty() ? "" : ", ") + change;
                }
            }
        }
        if (record.effect.setsPassword) {
            afterPassword = true;
        }
        if (warned) {
            report.warnings.push_back(warning);
        }
        std::string line = "record " + std::to_string(index + 1);
        line += ": ";
        line += shown;
        line += ": ";
        line += does;
        report.explanation.push_back(line);
    }
    return report;
}

}  // namespace cvclientcfg::tool
