// The records of a declaration as the library reads them: the pairs come
// from the library's own split (kvpsplit), so a separator of "=" (keys and
// values then take turns) is read alike; what lies between the pairs and is
// no separator are the records without "=", which the split passes over.
#ifndef CVCLIENTCFG_TOOL_DECLARATIONRECORDS_H
#define CVCLIENTCFG_TOOL_DECLARATIONRECORDS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cvclientcfg::tool {

struct DeclaredRecord {
    bool hasEquals = false;
    std::wstring key;
    std::wstring value;
    // The record as it stands: key "=" value, or the text without "=".
    std::wstring text() const { return hasEquals ? key + L"=" + value : key; }
};

// Where a record stands in its declaration, which it does not copy: a long
// declaration is mostly records, and one copy of them is enough.
struct RecordSpan {
    // Of the key, or of the whole record when it has no "=".
    std::size_t start = 0;
    std::size_t keyLength = 0;
    // The value starts after the "=" that ends the key.
    std::size_t valueLength = 0;
    bool hasEquals = false;

    std::wstring_view key(std::wstring_view declaration) const { return declaration.substr(start, keyLength); }
    std::wstring_view value(std::wstring_view declaration) const {
        return hasEquals ? declaration.substr(start + keyLength + 1, valueLength) : std::wstring_view();
    }
    // key "=" value, or the text without "=": one stretch of the declaration.
    std::wstring_view text(std::wstring_view declaration) const {
        return declaration.substr(start, hasEquals ? keyLength + 1 + valueLength : keyLength);
    }
};

// In order; empty records are none. Fewer than 2 characters: no records.
std::vector<DeclaredRecord> recordsOf(const std::wstring& declaration);
std::vector<RecordSpan> recordSpansOf(const std::wstring& declaration);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_DECLARATIONRECORDS_H
