// Finds, among many records, the few that do something alone, declaring
// many at once. The agents assign state from the records they take (a flag
// becomes true or false, a field takes the value); none toggles it. So the
// last record of a batch that assigns a flag leaves it unlike one of the two
// starts, and the last that assigns a field leaves it unlike its start: a
// batch that changes nothing from either start holds no record that does
// something alone. Only a batch that changed is split, down to single
// records, and each of those is judged by declares of its own; a change that
// records make only together is found to be no record's. A long declaration
// is mostly records that do nothing, and it costs about two declares of its
// text.
#ifndef CVCLIENTCFG_TOOL_EFFECTSEARCH_H
#define CVCLIENTCFG_TOOL_EFFECTSEARCH_H

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "check/RecordEffects.h"

namespace cvclientcfg::tool {

class EffectSearch {
public:
    // Called for each record that does something alone, with what it does.
    using Found = std::function<void(std::size_t id, const Effect& effect)>;

    // Large enough that the cost of a fresh configuration object vanishes
    // beside the declare, small enough that a batch that changed is split
    // cheaply. A record as long is judged alone at once.
    static constexpr std::size_t batchCharacters = 16384;

    EffectSearch(RecordProbe& probe, Found found);

    // A record without the separator; `id` is handed back to `found`.
    void add(std::size_t id, std::wstring_view record);
    // The record key "=" value.
    void add(std::size_t id, std::wstring_view key, std::wstring_view value);
    // Judges what was added and not judged yet; call it after the last add.
    void finish();

private:
    struct Item {
        std::size_t id;
        // In batch_: the separator before the record.
        std::size_t start;
    };

    // Items [first, last); `changed`: known to change something.
    void added();
    bool search(std::size_t first, std::size_t last, bool changed);
    std::wstring_view declarationOf(std::size_t first, std::size_t last) const;

    RecordProbe& probe_;
    Found found_;
    void note(std::size_t id);
    void put(std::wstring_view text);
    void judgeAlone(std::size_t id, std::initializer_list<std::wstring_view> parts);

    // The separator, then every record followed by it, in its first
    // length_ characters; the rest is room for the next records.
    std::wstring batch_;
    std::size_t length_ = 1;
    std::vector<Item> items_;
};

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_EFFECTSEARCH_H
