// ClientConfiguration::kvpsplit on arbitrary wide text and separators,
// against a reference model of the split written here from the rule itself:
// records end at the separator; a record's key ends at its first "=" inside
// the record, the value runs to the record's end; a record without "=" gives
// no pair; with "=" as the separator, keys and values take turns.
//
// Input: the first byte chooses how the rest becomes wide characters (even:
// one character per byte, which lets the fuzzer find the structure quickly;
// odd: four bytes per character, any value). The first character is the
// separator (inputs whose first character is NUL are passed over), the rest
// up to a NUL is the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ClientConfiguration.h"
#include "FuzzCheck.h"

namespace cvclientcfg::fuzz {
namespace {

struct ModelPair {
    std::size_t keyStart;
    std::size_t keyEnd;  // the "=" that ends the key
    std::size_t valueStart;
    std::size_t valueEnd;  // the separator or the end of the text
};

std::vector<ModelPair> modelSplit(wchar_t separator, const std::wstring& text) {
    std::vector<ModelPair> pairs;
    const std::size_t end = text.size();
    auto findFrom = [&text, end](wchar_t character, std::size_t from) {
        const std::size_t at = text.find(character, from);
        return at == std::wstring::npos ? end : at;
    };
    std::size_t cursor = 0;
    while (cursor < end) {
        if (text[cursor] == separator) {
            ++cursor;
            continue;
        }
        const std::size_t recordEnd = findFrom(separator, cursor);
        // With "=" as the separator, the separator that ends the record is
        // the "=" that ends its key.
        const std::size_t equals = separator == L'=' ? recordEnd : findFrom(L'=', cursor);
        if (equals >= recordEnd && !(separator == L'=' && recordEnd < end)) {
            cursor = recordEnd + 1;  // no "=" in this record: no pair
            continue;
        }
        const std::size_t valueStart = equals + 1;
        const std::size_t valueEnd = findFrom(separator, valueStart);
        pairs.push_back({cursor, equals, valueStart, valueEnd});
        cursor = valueEnd + 1;
    }
    return pairs;
}

std::vector<wchar_t> wideCharacters(const std::uint8_t* data, std::size_t size) {
    std::vector<wchar_t> characters;
    if (size == 0) {
        return characters;
    }
    const bool wide = (data[0] & 1U) != 0;
    if (!wide) {
        for (std::size_t i = 1; i < size; ++i) {
            characters.push_back(static_cast<wchar_t>(data[i]));
        }
        return characters;
    }
    for (std::size_t i = 1; i + sizeof(wchar_t) <= size; i += sizeof(wchar_t)) {
        wchar_t character = 0;
        std::memcpy(&character, data + i, sizeof(wchar_t));
        characters.push_back(character);
    }
    return characters;
}

// One input: every expectation holds, or the process aborts.
int checkOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<wchar_t> characters = wideCharacters(data, size);
    if (characters.empty() || characters[0] == L'\0') {
        return 0;
    }
    const wchar_t separator = characters[0];
    std::wstring text(characters.begin() + 1, characters.end());
    text = text.substr(0, text.find(L'\0'));

    std::vector<wchar_t> buffer(text.begin(), text.end());
    buffer.push_back(L'\0');
    wchar_t* const begin = buffer.data();
    wchar_t* const end = begin + text.size();  // the terminator

    ClientConfiguration configuration;
    FUZZ_CHECK(configuration.kvpsplit(separator, nullptr).empty());
    const KVPList pairs = configuration.kvpsplit(separator, begin);
    const std::vector<ModelPair> expected = modelSplit(separator, text);

    FUZZ_CHECK(pairs.size() == expected.size());
    std::vector<bool> mayBeCut(text.size(), false);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto& [key, value] = pairs[i];
        const ModelPair& model = expected[i];
        FUZZ_CHECK(key >= begin && key <= end);
        FUZZ_CHECK(value >= begin && value <= end);
        FUZZ_CHECK(key == begin + model.keyStart);
        FUZZ_CHECK(value == begin + model.valueStart);
        const std::wstring keyText(key);
        const std::wstring valueText(value);
        FUZZ_CHECK(keyText == text.substr(model.keyStart, model.keyEnd - model.keyStart));
        FUZZ_CHECK(valueText == text.substr(model.valueStart, model.valueEnd - model.valueStart));
        FUZZ_CHECK(keyText.find(L'=') == std::wstring::npos);
        FUZZ_CHECK(keyText.find(separator) == std::wstring::npos);
        FUZZ_CHECK(valueText.find(separator) == std::wstring::npos);
        mayBeCut[model.keyEnd] = true;
        if (model.valueEnd < text.size()) {
            mayBeCut[model.valueEnd] = true;
        }
    }
    // The split writes nothing but the NULs that end keys and values.
    for (std::size_t i = 0; i < text.size(); ++i) {
        FUZZ_CHECK(buffer[i] == text[i] || (mayBeCut[i] && buffer[i] == L'\0'));
    }
    FUZZ_CHECK(*end == L'\0');
    return 0;
}

}  // namespace
}  // namespace cvclientcfg::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return cvclientcfg::fuzz::checkOneInput(data, size);
}
