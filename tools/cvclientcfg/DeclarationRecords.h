// The records of a declaration as the library reads them: the pairs come
// from the library's own split (kvpsplit), so a separator of "=" (keys and
// values then take turns) is read alike; what lies between the pairs and is
// no separator are the records without "=", which the split passes over.
#ifndef CVCLIENTCFG_TOOL_DECLARATIONRECORDS_H
#define CVCLIENTCFG_TOOL_DECLARATIONRECORDS_H

#include <string>
#include <vector>

namespace cvclientcfg::tool {

struct DeclaredRecord {
    bool hasEquals = false;
    std::wstring key;
    std::wstring value;
    // The record as it stands: key "=" value, or the text without "=".
    std::wstring text() const { return hasEquals ? key + L"=" + value : key; }
};

// In order; empty records are none. Fewer than 2 characters: no records.
std::vector<DeclaredRecord> recordsOf(const std::wstring& declaration);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_DECLARATIONRECORDS_H
