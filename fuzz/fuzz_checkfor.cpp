// searchGroups::checkFor against a reference model of the wildcard rule, on
// arbitrary lists and names: an entry matches a name exactly, or when the
// entry holds a backslash followed by an asterisk where the two first differ
// (a backslash that ends the entry is no wildcard). The first matching entry
// is flagged, no other; the call never throws.
//
// Input: fields separated by a 0x00 byte, one wide character per byte. The
// first field holds the names to look for, separated by 0x01 bytes; every
// further field is a group entry, added with addString in order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "ClientConfiguration.h"
#include "FuzzCheck.h"

namespace cvclientcfg::fuzz {
namespace {

struct ModelEntry {
    std::wstring name;
    bool found = false;
};

bool modelMatches(const std::wstring& entry, const std::wstring& name) {
    if (entry.empty() || name.empty()) {
        return entry.empty() && name.empty();
    }
    const std::size_t common = std::min(entry.size(), name.size());
    const auto difference = std::mismatch(entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(common), name.begin());
    const auto at = static_cast<std::size_t>(difference.first - entry.begin());
    if (at == common) {
        return entry.size() == name.size();
    }
    return entry.compare(at, 2, L"\\*") == 0;
}

std::vector<std::wstring> splitOn(const std::wstring& text, wchar_t delimiter) {
    std::vector<std::wstring> parts(1);
    for (wchar_t character : text) {
        if (character == delimiter) {
            parts.emplace_back();
        } else {
            parts.back().push_back(character);
        }
    }
    return parts;
}

void checkSameEntries(const searchGroups& groups, const std::vector<ModelEntry>& model) {
    const std::vector<StringNBool>& entries = groups.getEntries();
    FUZZ_CHECK(entries.size() == model.size());
    for (std::size_t i = 0; i < model.size(); ++i) {
        FUZZ_CHECK(entries[i].name == model[i].name);
        FUZZ_CHECK(entries[i].found == model[i].found);
    }
}

// One input: every expectation holds, or the process aborts.
int checkOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring input(data, data + size);
    const std::vector<std::wstring> fields = splitOn(input, L'\0');
    const std::vector<std::wstring> names = splitOn(fields[0], L'\1');

    searchGroups groups;
    std::vector<ModelEntry> model;
    for (std::size_t i = 1; i < fields.size(); ++i) {
        groups.addString(fields[i]);
        const bool present = std::any_of(model.begin(), model.end(),
                                         [&](const ModelEntry& entry) { return entry.name == fields[i]; });
        if (!present) {
            model.push_back({fields[i]});
        }
    }
    checkSameEntries(groups, model);

    for (const std::wstring& name : names) {
        bool found = false;
        try {
            found = groups.checkFor(name);
        } catch (const std::exception&) {
            FUZZ_CHECK(!"checkFor threw");
        }
        const auto match = std::find_if(model.begin(), model.end(),
                                        [&](const ModelEntry& entry) { return modelMatches(entry.name, name); });
        FUZZ_CHECK(found == (match != model.end()));
        if (match != model.end()) {
            match->found = true;
        }
        checkSameEntries(groups, model);
        FUZZ_CHECK(groups.contains(name) ==
                   std::any_of(model.begin(), model.end(), [&](const ModelEntry& entry) { return entry.name == name; }));
    }

    searchGroups missing;
    groups.getMissingGrps(missing);
    std::vector<ModelEntry> expectedMissing;
    for (const ModelEntry& entry : model) {
        if (!entry.found) {
            expectedMissing.push_back({entry.name});
        }
    }
    checkSameEntries(missing, expectedMissing);
    checkSameEntries(groups, model);
    return 0;
}

}  // namespace
}  // namespace cvclientcfg::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return cvclientcfg::fuzz::checkOneInput(data, size);
}
