#include "DeclarationRecords.h"

#include <cwchar>
#include <string>
#include <vector>

#include "ClientConfiguration.h"

namespace cvclientcfg::tool {
namespace {

void appendRecordsWithoutEquals(const std::wstring& gap, wchar_t separator, std::vector<DeclaredRecord>& records) {
    std::size_t start = 0;
    while (start <= gap.size()) {
        std::size_t end = gap.find(separator, start);
        if (end == std::wstring::npos) {
            end = gap.size();
        }
        if (end > start) {
            DeclaredRecord record;
            record.key = gap.substr(start, end - start);
            records.push_back(record);
        }
        start = end + 1;
    }
}

}  // namespace

std::vector<DeclaredRecord> recordsOf(const std::wstring& declaration) {
    std::vector<DeclaredRecord> records;
    if (declaration.size() < 2) {
        return records;
    }
    const wchar_t separator = declaration[0];
    const std::wstring text = declaration.substr(1);
    std::wstring buffer = text;
    ClientConfiguration splitter;
    std::size_t consumed = 0;
    for (const auto& [key, value] : splitter.kvpsplit(separator, buffer.data())) {
        const auto keyStart = static_cast<std::size_t>(key - buffer.data());
        appendRecordsWithoutEquals(text.substr(consumed, keyStart - consumed), separator, records);
        DeclaredRecord record;
        record.hasEquals = true;
        record.key = key;
        record.value = value;
        records.push_back(record);
        consumed = static_cast<std::size_t>(value - buffer.data()) + std::wcslen(value);
    }
    if (consumed < text.size()) {
        appendRecordsWithoutEquals(text.substr(consumed), separator, records);
    }
    return records;
}

}  // namespace cvclientcfg::tool
