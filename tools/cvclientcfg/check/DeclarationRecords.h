// The records of a declaration as the library reads them: the pairs come
// from the library's own split (kvpsplit), so a separator of "=" (keys and
// values then take turns) is read alike; what lies between the pairs and is
// no separator are the records without "=", which the split passes over.
#ifndef CVCLIENTCFG_TOOL_DECLARATIONRECORDS_H
#define CVCLIENTCFG_TOOL_DECLARATIONRECORDS_H

#include <cstddef>
#include <cstdint>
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
// declaration is mostly records, and one copy of them is enough. Offsets
// take 32 bits: a declaration the tool reads has far fewer characters
// (maximumDeclarationBytes).
struct RecordSpan {
    // Of the key, or of the whole record when it has no "=".
    std::uint32_t start = 0;
    std::uint32_t keyLength = 0;
    // The value starts after the "=" that ends the key.
    std::uint32_t valueLength = 0;
    bool hasEquals = false;

    std::wstring_view key(std::wstring_view declaration) const { return declaration.substr(start, keyLength); }
    std::wstring_view value(std::wstring_view declaration) const {
        return hasEquals ? declaration.substr(start + keyLength + 1, valueLength) : std::wstring_view();
    }
    // key "=" value, or the text without "=": one stretch of the declaration.
    std::wstring_view text(std::wstring_view declaration) const {
        return declaration.substr(start, hasEquals ? keyLength + 1 + valueLength : keyLength);
    }
    // Where the record ends: at a separator, or at the declaration's end.
    std::size_t end() const { return std::size_t{start} + (hasEquals ? keyLength + 1 + valueLength : keyLength); }
};

// A record with "=" and its place among all the records.
struct PairSpan {
    std::uint32_t start = 0;
    std::uint32_t keyLength = 0;
    std::uint32_t valueLength = 0;
    // 1-based among the declaration's records, those without "=" included.
    std::uint32_t position = 0;

    RecordSpan span() const { return RecordSpan{start, keyLength, valueLength, true}; }
};

// The records of one declaration. Only the pairs are kept: the records
// without "=" lie between them and are found again as the records are
// walked (RecordWalk), so that a declaration of millions of them costs no
// more than its text.
struct DeclarationRecords {
    std::vector<PairSpan> pairs;
    // Every record, with "=" or without.
    std::size_t count = 0;
};

// In order; empty records are none. Fewer than 2 characters: no records.
DeclarationRecords declarationRecordsOf(std::wstring_view declaration);

// Every record of a declaration in order, from its pairs and the text
// between them.
class RecordWalk {
public:
    // Both must outlive the walk.
    RecordWalk(std::wstring_view declaration, const std::vector<PairSpan>& pairs);

    // To the next record; false when there is none.
    bool next();
    const RecordSpan& record() const { return record_; }
    // 1-based.
    std::size_t position() const { return position_; }
    // When the record has "=": its index among the pairs.
    std::size_t pair() const { return nextPair_ - 1; }

private:
    std::wstring_view declaration_;
    const std::vector<PairSpan>& pairs_;
    // Where the next record without "=" may start.
    std::size_t scan_ = 1;
    std::size_t nextPair_ = 0;
    std::size_t position_ = 0;
    RecordSpan record_;
};

std::vector<DeclaredRecord> recordsOf(const std::wstring& declaration);
std::vector<RecordSpan> recordSpansOf(std::wstring_view declaration);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_DECLARATIONRECORDS_H
