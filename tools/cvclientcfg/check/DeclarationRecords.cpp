#include "check/DeclarationRecords.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "ClientConfiguration.h"

namespace cvclientcfg::tool {
namespace {

// How many records without "=" declaration[start, end) holds, which holds
// no pair.
std::size_t recordsWithoutEquals(std::wstring_view declaration, std::size_t start, std::size_t end) {
    const wchar_t separator = declaration[0];
    std::size_t count = 0;
    while (start < end) {
        const std::size_t recordEnd = std::min(declaration.find(separator, start), end);
        count += recordEnd > start ? 1 : 0;
        start = recordEnd + 1;
    }
    return count;
}

// At least as many as the declaration has pairs, and not many more: a
// pair ends at a separator or at the end and holds an "=", unless "=" is
// the separator. Reserved so, the pairs of a long declaration are not
// copied as they grow, and a declaration of records without "=" reserves
// nothing.
std::size_t mostPairs(std::wstring_view declaration) {
    const wchar_t separator = declaration[0];
    const auto separators = static_cast<std::size_t>(std::count(declaration.begin() + 1, declaration.end(), separator));
    if (separator == L'=') {
        return separators / 2 + 1;
    }
    const auto equals = static_cast<std::size_t>(std::count(declaration.begin() + 1, declaration.end(), L'='));
    return std::min(separators + 1, equals);
}

}  // namespace

DeclarationRecords declarationRecordsOf(std::wstring_view declaration) {
    DeclarationRecords records;
    if (declaration.size() < 2) {
        return records;
    }
    const wchar_t separator = declaration[0];
    records.pairs.reserve(mostPairs(declaration));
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
        buffer.assign(declaration.substr(begin, end - begin));
        for (const auto& [key, value] : splitter.kvpsplit(separator, buffer.data())) {
            const std::size_t keyStart = begin + static_cast<std::size_t>(key - buffer.data());
            records.count += recordsWithoutEquals(declaration, consumed, keyStart);
            PairSpan pair;
            pair.start = static_cast<std::uint32_t>(keyStart);
            pair.keyLength = static_cast<std::uint32_t>(value - key - 1);
            pair.valueLength = static_cast<std::uint32_t>(std::wcslen(value));
            pair.position = static_cast<std::uint32_t>(++records.count);
            records.pairs.push_back(pair);
            consumed = pair.span().end();
        }
        begin = end;
    }
    records.count += recordsWithoutEquals(declaration, consumed, declaration.size());
    return records;
}

RecordWalk::RecordWalk(std::wstring_view declaration, const std::vector<PairSpan>& pairs)
    : declaration_(declaration), pairs_(pairs) {}

bool RecordWalk::next() {
    const std::size_t gapEnd = nextPair_ < pairs_.size() ? pairs_[nextPair_].start : declaration_.size();
    while (scan_ < gapEnd) {
        const std::size_t recordEnd = std::min(declaration_.find(declaration_[0], scan_), gapEnd);
        const std::size_t start = scan_;
        scan_ = recordEnd + 1;
        if (recordEnd > start) {
            record_ =
                RecordSpan{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(recordEnd - start), 0, false};
            ++position_;
            return true;
        }
    }
    if (nextPair_ == pairs_.size()) {
        return false;
    }
    record_ = pairs_[nextPair_++].span();
    scan_ = record_.end();
    ++position_;
    return true;
}

std::vector<RecordSpan> recordSpansOf(std::wstring_view declaration) {
    const DeclarationRecords records = declarationRecordsOf(declaration);
    std::vector<RecordSpan> spans;
    spans.reserve(records.count);
    for (RecordWalk walk(declaration, records.pairs); walk.next();) {
        spans.push_back(walk.record());
    }
    return spans;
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
