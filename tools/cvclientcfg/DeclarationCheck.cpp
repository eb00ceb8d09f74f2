#include "DeclarationCheck.h"

#include <cwctype>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "DeclarationRecords.h"
#include "LocaleText.h"
#include "RecordEffects.h"

namespace cvclientcfg::tool {
namespace {

// A record and what it does; for one without "=" the key holds its text.
struct Record : DeclaredRecord {
    // Into the judge's cache; records of a long declaration repeat.
    const Effect* effect = &noEffect;
    static const Effect noEffect;
};

const Effect Record::noEffect{};

std::vector<Record> checkedRecordsOf(const std::wstring& declaration) {
    std::vector<DeclaredRecord> declared = recordsOf(declaration);
    std::vector<Record> records(declared.size());
    for (std::size_t index = 0; index < declared.size(); ++index) {
        static_cast<DeclaredRecord&>(records[index]) = std::move(declared[index]);
    }
    return records;
}

bool blankAt(const std::wstring& text, std::size_t index) {
    return std::iswspace(static_cast<wint_t>(text[index])) != 0;
}

bool hasBlanksAround(const std::wstring& key) {
    return !key.empty() && (blankAt(key, 0) || blankAt(key, key.size() - 1));
}

// What the library does with records, asked once for each distinct record
// (or pair of records): long declarations repeat their records.
class RecordJudge {
public:
    explicit RecordJudge(wchar_t separator) : separator_(separator) {}

    const Effect& effect(const std::wstring& text) {
        auto found = effects_.find(text);
        if (found == effects_.end()) {
            found = effects_.emplace(text, effectOf(separator_, {text})).first;
        }
        return found->second;
    }

    // Whether some value makes the key do something.
    bool keyTakesSomeValue(const Record& record) {
        auto found = knownKeys_.find(record.text());
        if (found == knownKeys_.end()) {
            bool known = false;
            for (const std::wstring& value : probeValues(record.value)) {
                // Not kept: a long declaration of unknown keys would keep
                // every probe.
                if (effectOf(separator_, {record.key + L"=" + value}).any()) {
                    known = true;
                    break;
                }
            }
            found = knownKeys_.emplace(record.text(), known).first;
        }
        return found->second;
    }

    bool isOverridden(const std::wstring& first, const std::wstring& later) {
        // No record holds the separator, so it joins the two unambiguously.
        const std::wstring pair = first + separator_ + later;
        auto found = overridden_.find(pair);
        if (found == overridden_.end()) {
            found = overridden_.emplace(pair, isOverriddenBy(separator_, first, later)).first;
        }
        return found->second;
    }

private:
    wchar_t separator_;
    std::unordered_map<std::wstring, Effect> effects_;
    std::unordered_map<std::wstring, bool> knownKeys_;
    std::unordered_map<std::wstring, bool> overridden_;
};

// For each record with "=", the index of the next record with the same key,
// or 0 for none.
std::vector<std::size_t> nextWithSameKey(const std::vector<Record>& records) {
    std::vector<std::size_t> next(records.size(), 0);
    std::unordered_map<std::wstring, std::size_t> laterOfKey;
    for (std::size_t index = records.size(); index-- > 0;) {
        if (!records[index].hasEquals) {
            continue;
        }
        const auto found = laterOfKey.find(records[index].key);
        if (found != laterOfKey.end()) {
            next[index] = found->second;
        }
        laterOfKey[records[index].key] = index;
    }
    return next;
}

std::string quoted(const std::wstring& key) { return "'" + toShownText(key) + "'"; }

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

DeclarationReport checkDeclaration(const std::wstring& declaration, bool explain) {
    DeclarationReport report;
    std::vector<Record> records = checkedRecordsOf(declaration);
    if (records.empty()) {
        return report;
    }
    RecordJudge judge(declaration[0]);
    const std::vector<std::size_t> next = nextWithSameKey(records);
    bool afterPassword = false;
    for (std::size_t index = 0; index < records.size(); ++index) {
        Record& record = records[index];
        Warning warning;
        warning.position = index + 1;
        std::string shown;
        std::string does;
        if (record.hasEquals) {
            record.effect = &judge.effect(record.text());
        }
        // A key that no value makes do anything, after the password record,
        // may be the password's tail.
        const bool known = record.hasEquals && (record.effect->any() || judge.keyTakesSomeValue(record));
        const bool hidden = !record.hasEquals || (afterPassword && !known);
        warning.keyShown = !hidden;
        warning.followsPassword = afterPassword && hidden;
        warning.key = hidden ? std::wstring() : record.key;
        bool warned = true;
        if (!record.hasEquals) {
            warning.kind = WarningKind::noEquals;
            shown = "(not shown: no \"=\")";
            does = "nothing: passed over";
        } else if (!record.effect->any()) {
            warning.kind = known ? WarningKind::noEffect
                                 : (hasBlanksAround(record.key) ? WarningKind::blanksAroundKey : WarningKind::unknownKey);
            // A value is shown only under a key the library knows: under
            // any other it may be a password given with a mistyped key. After
            // the password record, a value that does nothing may be the tail
            // of a password that holds the separator.
            if (explain) {
                const bool valueShown = known && !afterPassword;
                shown = hidden ? "(not shown: it follows the password record)"
                               : toShownText(record.key) + (valueShown ? "=" + toShownText(record.value) : "=***");
            }
            does = known ? "nothing: this value has no effect" : "nothing: no setting and no agent takes this key";
        } else {
            warned = false;
            if (explain) {
                shown = toShownText(record.key) + "=" + (record.effect->setsPassword ? "***" : toShownText(record.value));
            }
            const std::size_t later = next[index];
            if (later != 0 && judge.isOverridden(record.text(), records[later].text())) {
                warned = true;
                warning.kind = WarningKind::overridden;
                warning.overriddenBy = later + 1;
                does = "nothing: overridden by record " + std::to_string(later + 1);
            }
            if (!warned) {
                for (const std::string& change : record.effect->changes) {
                    does += (does.empty() ? "" : ", ") + change;
                }
            }
        }
        if (record.effect->setsPassword) {
            afterPassword = true;
        }
        if (warned) {
            report.warnings.push_back(warning);
        }
        if (explain) {
            std::string line = "record " + std::to_string(index + 1);
            line += ": ";
            line += shown;
            line += ": ";
            line += does;
            report.explanation.push_back(line);
        }
    }
    return report;
}

}  // namespace cvclientcfg::tool
