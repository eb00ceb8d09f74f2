/*
 * Runs the library's splitter on a copy of the declaration and turns the pointers it returns into
 * positions in the original. The stretches before, between and after the pairs are scanned for
 * records without an equals sign, so both kinds come out in the order they stand. recordsOf then
 * cuts the texts out of the declaration by these spans.
 */
#include "DeclarationRecords.h"

#include <cwchar>
#include <string>
#include <vector>

#include "ClientConfiguration.h"

namespace cvclientcfg::tool {
namespace {

// The records without "=" in declaration[start, end), which holds no pair.
void appendRecordsWithoutEquals(const std::wstring& declaration, std::size_t start, std::size_t end,
                                std::vector<RecordSpan>& records) {
    const wchar_t separator = declaration[0];
    while (start < end) {
        std::size_t recordEnd = declaration.find(separator, start);
        // A separator found beyond end belongs to a later stretch, so the record is cut at end.
        if (recordEnd == std::wstring::npos || recordEnd > end) {
            recordEnd = end;
        }
        if (recordEnd > start) {
            RecordSpan record;
            record.start = start;
            record.keyLength = recordEnd - start;
            records.push_back(record);
        }
        start = recordEnd + 1;
    }
}

}  // namespace

std::vector<RecordSpan> recordSpansOf(const std::wstring& declaration) {
    std::vector<RecordSpan> records;
    if (declaration.size() < 2) {
        return records;
    }
    // The split writes into its text; positions in the copy are positions in
    // the declaration.
    std::wstring buffer = declaration;
    ClientConfiguration splitter;
    const KVPList pairs = splitter.kvpsplit(declaration[0], &buffer[1]);
    records.reserve(pairs.size());
    std::size_t consumed = 1;
    for (const auto& [key, value] : pairs) {
        const auto keyStart = static_cast<std::size_t>(key - buffer.data());
        appendRecordsWithoutEquals(declaration, consumed, keyStart, records);
        RecordSpan record;
        record.hasEquals = true;
        record.start = keyStart;
        // The value begins one past the equals sign, hence the minus 1: for "AB=1" the pointers
        // are 3 apart and the key length is 2.
        record.keyLength = static_cast<std::size_t>(value - key) - 1;
        record.valueLength = std::wcslen(value);
        records.push_back(record);
        // Now at the end of the value. In ";A=1;foo;B=2" this is 4 after the first pair and the
        // next key starts at 9, so the stretch from 4 to 9 yields "foo" at 5.
        consumed = static_cast<std::size_t>(value - buffer.data()) + record.valueLength;
    }
    appendRecordsWithoutEquals(declaration, consumed, declaration.size(), records);
    return records;
}

std::vector<DeclaredRecord> recordsOf(const std::wstring& declaration) {
    std::vector<DeclaredRecord> records;
    for (const RecordSpan& span : recordSpansOf(declaration)) {
        DeclaredRecord record;
        record.hasEquals = span.hasEquals;
        record.key = span.key(declaration);
        record.value = span.value(declaration);
        records.push_back(record);
    }
    return records;
}

}  // namespace cvclientcfg::tool
