#include "check/DeclarationRecords.h"

#include <algorithm>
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
    const wchar_t separator = declaration[0];
    // Every record but the last ends at a separator: reserved so, the
    // positions of a long declaration are not copied as they grow.
    records.reserve(static_cast<std::size_t>(std::count(declaration.begin() + 1, declaration.end(), separator)) + 1);
    // The split writes into its text, so it splits a copy, a stretch at a
    // time: records end at separators, so a stretch that ends at one splits
    // as the whole would. With "=" as the separator, keys and values take
    // turns, and the copy is whole.
    constexpr std::size_t stretch = 65536;
    std::wstring buffer;
    ClientConfiguration splitter;
    std::size_t consumed = 1;
    for (std::size_t begin = 1; begin < declaration.size();) {
        std::size_t end = declaration.size();
        if (separator != L'=' && declaration.size() - begin > stretch) {
            end = std::min(declaration.find(separator, begin + stretch), declaration.size());
        }
        buffer.assign(declaration, begin, end - begin);
        for (const auto& [key, value] : splitter.kvpsplit(separator, buffer.data())) {
            const std::size_t keyStart = begin + static_cast<std::size_t>(key - buffer.data());
            appendRecordsWithoutEquals(declaration, consumed, keyStart, records);
            RecordSpan record;
            record.hasEquals = true;
            record.start = keyStart;
            record.keyLength = static_cast<std::size_t>(value - key) - 1;
            record.valueLength = std::wcslen(value);
            records.push_back(record);
            consumed = keyStart + record.keyLength + 1 + record.valueLength;
        }
        begin = end;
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
